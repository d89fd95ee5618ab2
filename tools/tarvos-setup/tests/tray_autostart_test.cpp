// The tray resident's autostart entry and icons: installed for the product's TrayAgent.exe,
// removed again, and an entry of another installation left alone.

#include "tray_autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testing/temp_machine_root.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// The same four names the installer copies; SetUp writes each into the product's Icon folder with
// its own name as content, so an installed file can be matched to its source byte for byte.
constexpr const char* kIcons[] = {"tarvos-tray.svg", "tarvos-tray-symbolic.svg",
                                  "tarvos-tray-open.svg", "tarvos-tray-open-symbolic.svg"};

class TrayAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both homes lie inside the temporary root, so every install and removal in these tests
        // writes only there.
        places_.dataHome = root_.root() / "data";
        places_.configHome = root_.root() / "config";
        WriteFileBytes(product_ / "TrayAgent.exe", "program");
        for (const char* icon : kIcons)
            WriteFileBytes(product_ / "Icon" / icon, icon);
    }

    fs::path Entry() const { return places_.configHome / "autostart" / "tarvos-tray.desktop"; }
    fs::path Icons() const { return places_.dataHome / "icons/hicolor/scalable/apps"; }

    tarvos::testing::TempMachineRoot root_;
    // Initialised from root_, which works because root_ is declared above and so is constructed
    // first.
    fs::path product_ = root_.root() / "product";
    MenuPlaces places_;
    // Collects the report lines; the tests check files, not this text.
    std::ostringstream report_;
};

TEST_F(TrayAutostartTest, StartsTheProductsResidentAtLoginUntilRemoved) {
    InstallTrayAutostart(product_, places_, report_);
    const std::string entry = ReadFileBytes(Entry());
    // Bounded by newlines, so a program path that only begins with the expected one would not
    // pass.
    EXPECT_NE(entry.find("\nExec=" + (product_ / "TrayAgent.exe").string() + "\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=tarvos-tray\n"), std::string::npos) << entry;
    for (const char* icon : kIcons)
        EXPECT_EQ(ReadFileBytes(Icons() / icon), icon);

    RemoveTrayAutostart(product_, places_, report_);
    EXPECT_FALSE(fs::exists(Entry()));
    for (const char* icon : kIcons)
        EXPECT_FALSE(fs::exists(Icons() / icon)) << icon;
}

TEST_F(TrayAutostartTest, AnotherInstallationsEntryIsLeftAlone) {
    // The entry is generated for a different product folder; removal for product_ must find no
    // Exec line naming its own program and leave the file.
    WriteFileBytes(Entry(), TrayAutostartEntry(root_.root() / "elsewhere" / "TrayAgent.exe"));
    RemoveTrayAutostart(product_, places_, report_);
    EXPECT_TRUE(fs::exists(Entry()));
}

TEST_F(TrayAutostartTest, NothingIsInstalledWithoutTheProgramOrForAPathAnEntryCannotCarry) {
    // With the program gone, install reports and writes nothing.
    fs::remove(product_ / "TrayAgent.exe");
    InstallTrayAutostart(product_, places_, report_);
    EXPECT_FALSE(fs::exists(Entry()));

    // A double quote in the folder name gives a program path the installer will not put in an
    // entry, so again no entry appears.
    const fs::path quoted = root_.root() / "a\"b";
    WriteFileBytes(quoted / "TrayAgent.exe", "program");
    InstallTrayAutostart(quoted, places_, report_);
    EXPECT_FALSE(fs::exists(Entry()));
}

}  // namespace
}  // namespace tarvos::setup
