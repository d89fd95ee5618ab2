#pragma once
// A machine with the product installed from the build's product folder and a desktop handler that
// records what it was asked to open.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "testing/temp_machine_root.h"

namespace tarvos::aboutpane::test {

class AboutPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        std::u16string product = u"Z:" + platform::Utf8ToWide(TARVOS_PRODUCT_FOLDER) + u"\\";
        for (char16_t& c : product) {
            if (c == u'/') c = u'\\';
        }
        SetMachineString(u"sSystemDir", product);
        const std::filesystem::path script = root_.root() / "opener.sh";
        testing::WriteFileBytes(
            script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record_.string() + "\"\n");
        std::filesystem::permissions(script, std::filesystem::perms(0755));
        root_.WriteMachineSetting("opener", script.string());
    }
    void TearDown() override { ::unsetenv("TARVOS_ROOT"); }

    static void SetMachineString(std::u16string_view name, std::u16string_view value) {
        platform::registry::Key key;
        ASSERT_EQ(platform::registry::Key::Create(platform::registry::Root::kLocalMachine,
                                                  u"Software\\Qarnco Tarvos",
                                                  platform::registry::kAllAccess, key),
                  0u);
        ASSERT_EQ(key.SetString(name, value), 0u);
    }

    // The addresses opened so far, once the handler has written count of them (it runs on its
    // own).
    std::vector<std::string> Opened(size_t count) const {
        std::vector<std::string> lines;
        for (int attempt = 0; attempt < 500; ++attempt) {
            lines.clear();
            std::ifstream in(record_);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    testing::TempMachineRoot root_;
    std::filesystem::path record_ = root_.root() / "opened.txt";
};

}  // namespace tarvos::aboutpane::test
