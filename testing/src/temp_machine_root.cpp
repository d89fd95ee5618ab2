/*
 * Test fixtures around a temporary machine root, plus file and settings helpers. TempMachineRoot
 * makes a fresh folder under the system temp directory, creates its work folder and makes it the
 * process's machine root. Its destructor resets that root to empty and removes the folder. The
 * free functions write and read whole files and write executable shell scripts. They also record
 * the product folder and the user language through the platform registry.
 */
#include "testing/temp_machine_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::testing {

namespace fs = std::filesystem;

TempMachineRoot::TempMachineRoot() {
    // mkdtemp replaces the six X characters in place, so pattern then holds the path of the folder
    // it made.
    std::string pattern = (fs::temp_directory_path() / "tarvos-root-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary machine root");
    }
    root_ = pattern;
    fs::create_directories(work());
    platform::SetMachineRootForProcess(root_);
}

TempMachineRoot::~TempMachineRoot() {
    platform::SetMachineRootForProcess({});
    std::error_code ec;
    // Read-only files and folders must not keep the root from going away.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Errors go into ec instead of being thrown, since a destructor must not throw; a failure
        // only ends the loop early.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

void TempMachineRoot::WriteMachineSetting(const std::string& name, const std::string& value) const {
    // Appends, so writing the same name twice leaves both lines in the file.
    std::ofstream(root_ / "machine.conf", std::ios::app) << name << "=" << value << "\n";
}

void TempMachineRoot::SetProductFolder(const fs::path& hostFolder) const {
    RecordProductFolder(hostFolder);
}

void RecordProductFolder(const fs::path& hostFolder) {
    // The trailing backslash is part of the recorded value; the machine hive and the user hive get
    // the same folder.
    const std::u16string folder = platform::ToWindowsPath(hostFolder) + u"\\";
    for (const auto hive :
         {platform::registry::Root::kLocalMachine, platform::registry::Root::kCurrentUser}) {
        platform::registry::Key key;
        if (platform::registry::Key::Create(hive, u"Software\\Qarnco Tarvos",
                                            platform::registry::kAllAccess, key) != 0 ||
            key.SetString(u"sSystemDir", folder) != 0) {
            throw std::runtime_error("cannot record the product folder " + hostFolder.string());
        }
    }
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
    // Missing parent folders are created first, and trunc replaces any earlier contents.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteShellScript(const fs::path& path, std::string_view body) {
    WriteFileBytes(path, "#!/bin/sh\n" + std::string(body) + "\n");
    // The owner may read, write and run the script; group and others may read and run it.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void SetUserLanguage(std::u16string_view language) {
    namespace registry = platform::registry;
    registry::Key key;
    // ASSERT_ macros only return from this void helper, so a failure ends the helper but not the
    // calling test.
    ASSERT_EQ(registry::Key::Create(registry::Root::kCurrentUser, u"Software\\Qarnco Tarvos",
                                    registry::kAllAccess, key),
              0u);
    ASSERT_EQ(key.SetString(u"Language", language), 0u);
}

}  // namespace tarvos::testing
