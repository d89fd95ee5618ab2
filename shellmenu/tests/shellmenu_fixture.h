#pragma once
// A machine with the product installed for ShellMenu: ShellMenu.dll, CipherCore.dll and the
// libraries they need, a stand-in DriveMgr.dll, the menu bitmaps and recording stand-ins for
// FileCrypt.exe and DriveProxy.exe in C:\Program Files\Qarnco\Tarvos\, ShellMenu registered
// machine-wide and set-up done.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "platform/shell_extension.h"
#include "testing/started_programs.h"
#include "testing/temp_machine_root.h"

namespace tarvos::shellmenu::test {

namespace com = platform::com;
namespace fs = std::filesystem;

class ShellMenuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path product() const { return root_.driveC() / "Program Files" / "Qarnco" / "Tarvos"; }
    static std::u16string productWin() { return u"C:\\Program Files\\Qarnco\\Tarvos\\"; }

    // Items in C:\work (or D:\ for onCoffer); their Windows paths.
    std::u16string PlainFile(const std::string& name, bool onCofferDrive = false);
    std::u16string EncryptedFile(const std::string& name, bool onCofferDrive = false);
    std::u16string Folder(const std::string& name);

    // A new object initialized with the selection; fails the test when it cannot be made.
    com::ComPtr<platform::IContextMenu> Create(const std::vector<std::u16string>& selection);

    // The texts of the entries ShellMenu put into the submenu of its entry in `menu`; nullopt
    // when it added no entry.
    static std::optional<std::vector<std::u16string>> SubmenuTexts(const platform::Menu& menu);

    // What the recording stand-in was started with: its path and arguments; empty when it was
    // not started within a few seconds.
    std::vector<std::string> WaitForStartedProgram();

    // The DllXxx entries of the installed ShellMenu.dll.
    com::HRESULT CallExport(const char* name);

    testing::TempMachineRoot root_;
    platform::Module shellMenu_;
    testing::StartRecorder starts_{root_.root() / "started"};
};

}  // namespace tarvos::shellmenu::test
