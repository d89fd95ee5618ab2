/*
 * Test fixture that gives each test a temporary machine root. SetUp writes a drive table, points
 * the root environment variable at the root and installs the build's product folder there;
 * TearDown removes the variable. Tests write machine settings with SetMachineString and read what
 * the recording desktop opener was asked to open through Opened.
 */
#pragma once
// A machine with the product installed from the build's product folder and a desktop handler that
// records what it was asked to open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testing/desktop_opener.h"
#include "testing/temp_machine_root.h"

namespace tarvos::aboutpane::test {

class AboutPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        root_.SetProductFolder(TARVOS_PRODUCT_FOLDER);
    }
    void TearDown() override { ::unsetenv("TARVOS_ROOT"); }

    static void SetMachineString(std::u16string_view name, std::u16string_view value) {
        platform::registry::Key key;
        // A failing ASSERT inside this void helper returns only from the helper, not from the
        // calling test.
        ASSERT_EQ(platform::registry::Key::Create(platform::registry::Root::kLocalMachine,
                                                  u"Software\\Qarnco Tarvos",
                                                  platform::registry::kAllAccess, key),
                  0u);
        ASSERT_EQ(key.SetString(name, value), 0u);
    }

    std::vector<std::string> Opened(size_t count) const { return opener_.Opened(count); }

    testing::TempMachineRoot root_;
    // Declared after root_, so it is constructed from an already initialised root.
    testing::RecordingDesktopOpener opener_{root_};
};

}  // namespace tarvos::aboutpane::test
