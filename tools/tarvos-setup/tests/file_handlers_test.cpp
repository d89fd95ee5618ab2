// The handler registrations of self-decrypting files: what binfmt_misc is told, the desktop files,
// and removal of only this installation's handlers.

#include "file_handlers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "stub_template.h"
#include "testing/temp_machine_root.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

class FileHandlersTest : public ::testing::Test {
protected:
    HandlerPlaces Places(const fs::path& binfmt) const {
        HandlerPlaces places;
        places.dataHome = root_.root() / "data";
        places.binfmtFolder = binfmt;
        places.name = "tarvos-sealstub-test-" + std::to_string(::getpid());
        return places;
    }
    fs::path Stub() const { return root_.root() / "product" / "SealStub.exe"; }

    tarvos::testing::TempMachineRoot root_;
    std::ostringstream report_;
};

// Applies a binfmt_misc magic and mask to bytes, as the kernel does.
bool BinfmtMatches(const std::string& registration, const std::string& bytes) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : registration.substr(1)) {
        if (c == ':') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    auto unescape = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i + 3 < text.size() + 1; i += 4) {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        }
        return out;
    };
    const std::string magic = unescape(fields.at(3));
    const std::string mask = unescape(fields.at(4));
    const size_t offset = std::stoul(fields.at(2));
    if (bytes.size() < offset + magic.size()) return false;
    for (size_t i = 0; i < magic.size(); ++i) {
        if (((bytes[offset + i] ^ magic[i]) & mask[i]) != 0) return false;
    }
    return true;
}

TEST_F(FileHandlersTest, BinfmtRuleMatchesStubsAndNothingElse) {
    const std::string line = BinfmtRegistration("tarvos-sealstub", "/opt/tarvos/SealStub.exe");
    EXPECT_TRUE(line.starts_with(":tarvos-sealstub:M:0:\\x4d\\x5a")) << line;
    EXPECT_TRUE(line.ends_with(":/opt/tarvos/SealStub.exe:")) << line;

    const auto image = stubgen::BuildStubTemplate();
    const std::string stub(reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_TRUE(BinfmtMatches(line, stub));
    std::string otherExe = stub;
    otherExe.replace(stubgen::kSignatureOffset, 6, "This p");
    EXPECT_FALSE(BinfmtMatches(line, otherExe));
    EXPECT_FALSE(BinfmtMatches(line, "MZ"));
}

TEST_F(FileHandlersTest, DesktopHandlerIsWrittenAndRemovedOnlyForItsOwnProgram) {
    const HandlerPlaces places = Places(root_.root() / "no-binfmt");
    RegisterFileHandlers(Stub(), places, report_);
    const fs::path desktop = places.dataHome / "applications" / (places.name + ".desktop");
    const fs::path mime = places.dataHome / "mime" / "packages" / (places.name + ".xml");
    EXPECT_EQ(ReadFileBytes(desktop), DesktopEntry(Stub()));
    EXPECT_NE(ReadFileBytes(mime).find("value=\"Tarvos SealStub\""), std::string::npos);
    EXPECT_NE(report_.str().find("binfmt   not registered"), std::string::npos) << report_.str();

    RemoveFileHandlers(root_.root() / "elsewhere" / "SealStub.exe", places, report_);
    EXPECT_TRUE(fs::exists(desktop));
    RemoveFileHandlers(Stub(), places, report_);
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(mime));
}

TEST_F(FileHandlersTest, PathsAHandlerCannotCarryAreNotRegistered) {
    const HandlerPlaces places = Places(root_.root() / "no-binfmt");
    for (const char* path : {"/opt/a:b/SealStub.exe", "/opt/$HOME/SealStub.exe",
                             "/opt/a\"b/SealStub.exe", "/opt/a\nb/SealStub.exe", "SealStub.exe"}) {
        RegisterFileHandlers(path, places, report_);
    }
    EXPECT_FALSE(fs::exists(places.dataHome));
}

// Against the kernel itself, with an entry of the test's own name that is removed again.
TEST_F(FileHandlersTest, KernelEntryIsRegisteredAndRemoved) {
    const fs::path binfmt = "/proc/sys/fs/binfmt_misc";
    if (::geteuid() != 0 || ::access((binfmt / "register").c_str(), W_OK) != 0) {
        GTEST_SKIP() << "binfmt_misc is not mounted and writable for root here";
    }
    const HandlerPlaces places = Places(binfmt);
    RegisterFileHandlers(Stub(), places, report_);
    const std::string entry = ReadFileBytes(binfmt / places.name);
    RemoveFileHandlers(Stub(), places, report_);
    EXPECT_NE(entry.find("interpreter " + Stub().string()), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(binfmt / places.name));
}

}  // namespace
}  // namespace tarvos::setup
