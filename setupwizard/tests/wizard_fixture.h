#pragma once
// SetupWizard.exe run as people run it, in a machine root of the test's: a product folder of the
// test's own (the built product's files, the wizard copied in, the test's configuration, the
// stand-in page modules as WizardProbe.dll and a recording MgrConsole.exe), not yet set up for
// the calling account. Its window is driven over the UI automation channel.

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

namespace tarvos::setupwizard::test {

inline constexpr char kWindow[] = "Initial_Dialog";
// Two stand-in pages, a before check and a finish action of WizardProbe.dll.
extern const char kTwoPageConfig[];

class WizardProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual std::string QtPlatform() const { return "offscreen"; }

    void WriteConfig(const std::string& text);
    // What the stand-in check of a page ("PageA", "PageB", "Before") answers from now on.
    void SetCheckAnswer(const std::string& page, int answer);
    std::filesystem::path wizard() const { return product_ / "SetupWizard.exe"; }

    testing::Environment WizardEnvironment() const;
    testing::ProgramResult RunWizard();
    // Starts the wizard beside the test and connects to its window.
    void StartWizard();
    // Waits for the running wizard's end; its exit code (-1 when it did not end).
    int WaitForEnd();

    // The lines the stand-ins noted since the last call.
    std::vector<std::string> TakeRecord();
    bool IsSetUp() const;

    // Walks from the welcome page to the finish page with Next.
    void NextToFinish(int pages);

    testing::TempMachineRoot root_;
    std::filesystem::path product_;
    std::filesystem::path probe_;
    std::string socket_;
    std::optional<uiframe::AutomationClient> ui_;
    std::optional<std::future<testing::ProgramResult>> running_;
};

}  // namespace tarvos::setupwizard::test
