#pragma once
// A temporary machine root and the means to run tarvos against it with a password file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace tarvos::cli::testing {

using tarvos::testing::Environment;
using tarvos::testing::ProgramResult;
using tarvos::testing::TerminalChild;

// tarvos run as in a script: a session of its own, no terminal, the test's machine root.
inline ProgramResult RunTarvos(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& machineRoot) {
    using namespace tarvos::testing;
    return RunProgram(program, arguments,
                      {.environment = WithVariables(ProcessEnvironment(),
                                                    {"TARVOS_ROOT=" + machineRoot.string()}),
                       .ownSession = true});
}

inline const std::filesystem::path kTarvosProgram = TARVOS_PROGRAM;

inline constexpr std::string_view kPassword = "correct horse";
inline constexpr std::string_view kWrongPassword = "correct horsf";
inline constexpr std::string_view kMasterPassword = "master key 1";

class TarvosCliTest : public ::testing::Test {
protected:
    // The machine root the child sees through TARVOS_ROOT.
    Environment ChildEnvironment() const {
        return tarvos::testing::WithVariables(tarvos::testing::ProcessEnvironment(),
                                              {"TARVOS_ROOT=" + root_.root().string()});
    }

    ProgramResult Tarvos(const std::vector<std::string>& arguments) const {
        return RunTarvos(kTarvosProgram, arguments, root_.root());
    }
    // Appends --password-file with a file holding password on its first line.
    ProgramResult TarvosWithPassword(std::vector<std::string> arguments,
                                     std::string_view password = kPassword) {
        arguments.push_back("--password-file");
        arguments.push_back(PasswordFile(std::string(password) + "\n").string());
        return Tarvos(arguments);
    }

    // A password file with exactly these bytes, outside the work folder.
    std::filesystem::path PasswordFile(std::string_view contents) {
        const auto path = root_.root() / ("password-" + std::to_string(++passwordFiles_));
        tarvos::testing::WriteFileBytes(path, contents);
        return path;
    }

    std::filesystem::path Work() const { return root_.work(); }
    std::filesystem::path MakeFile(const std::filesystem::path& path, std::string_view contents) {
        tarvos::testing::WriteFileBytes(path, contents);
        return path;
    }

    tarvos::testing::TempMachineRoot root_;

private:
    int passwordFiles_ = 0;
};

// Bytes that look like a real file's: every value, long runs of zeros, no period short enough to
// hide a misplaced chunk.
std::string SampleContent(size_t size, uint32_t seed = 1);

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

bool IsReadOnly(const std::filesystem::path& path);

// The exact stdout of a command that printed these paths.
std::string Lines(const std::vector<std::filesystem::path>& paths);

}  // namespace tarvos::cli::testing
