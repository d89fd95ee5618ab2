#pragma once
// A machine with the product folder for the tray: the staged layout and language files, a
// configuration the test writes, a recording plug-in and recording stand-ins for the programs the
// tray starts. The plug-in and the stand-ins write into one log, so its order is the order of
// the calls.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"
#include "tray_config.h"

namespace tarvos::trayagent::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the Qt event loop until the condition holds; false after the time-out.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s);

// The Windows path of a host file through the machine's Z: drive.
std::u16string WindowsPathOfHost(const fs::path& host);

class TrayProductTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path product() const { return root_.driveC() / "Program Files" / "Qarnco" / "Tarvos"; }
    // Records set-up as done for the calling account.
    void SetUpSuite();
    void WriteConfig(const std::string& text);
    // Writes the configuration and reads it back as the resident does.
    std::optional<TrayConfig> ReadConfig(const std::string& text);
    // "P<n>Name=..." lines of the recording plug-in with that InitProc.
    static std::string PluginLines(int number, const std::string& initProc = "Plugin_Init");

    std::vector<std::string> LogLines() const;
    // Waits until the log holds that line.
    bool WaitForLogLine(const std::string& line, std::chrono::milliseconds timeout = 15s) const;

    testing::TempMachineRoot root_;
    fs::path log_;
};

}  // namespace tarvos::trayagent::test
