#pragma once
// MgrConsole.exe run as people run it, in a machine root of the test's: a product folder of the
// test's own (the built product's files, the console copied in, the test's configuration and
// probes), set up for the calling account. Its window is driven over the UI automation channel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_machine_root.h"
#include "uiframe/automation_client.h"

namespace tarvos::mgrconsole::test {

inline constexpr char kWindow[] = "ConsoleIndex";

class ConsoleProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where windows show: nowhere, unless a test needs a desktop.
    virtual std::string QtPlatform() const { return "offscreen"; }

    // Writes the console's configuration file of the test's product.
    void WriteConfig(const std::string& text);
    // The product folder (host path) and the console in it.
    std::filesystem::path product() const { return product_; }
    std::filesystem::path console() const { return product_ / "MgrConsole.exe"; }

    testing::Environment ConsoleEnvironment(const testing::Environment& extra = {}) const;
    // Runs the console to its end.
    testing::ProgramResult RunConsole(const std::vector<std::string>& arguments,
                                      const testing::Environment& extra = {});
    // Starts the console beside the test and connects to its window.
    void StartConsole(const testing::Environment& extra = {});
    // Closes the window and waits for the console's end; its exit code.
    int CloseConsole();
    // A connected client of a running console (StartConsole) or for a run's message boxes.
    bool Connect(uiframe::AutomationClient& client);

    // The lines the probes noted.
    std::vector<std::string> ProbeRecord() const;

    testing::TempMachineRoot root_;
    std::filesystem::path product_;
    std::string socket_;
    std::filesystem::path record_;
    std::optional<uiframe::AutomationClient> ui_;
    std::optional<std::future<testing::ProgramResult>> running_;
};

}  // namespace tarvos::mgrconsole::test
