#pragma once
// Running a program from a test to its end, with what it wrote to its standard output and error.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::platform_tests {

struct ProgramResult {
    int exitCode = -1;  // 128 + the signal that ended it; -1 when it could not be started
    std::string out;
    std::string err;
};

// Runs a program (never through a shell) with exactly the environment given ("NAME=value" each).
ProgramResult RunProgramWithEnvironment(const std::string& program, std::vector<std::string> args,
                                        const std::vector<std::string>& environment);

// This process's environment.
std::vector<std::string> ProcessEnvironment();

// Runs a program with TARVOS_ROOT set to root and without this process's other TARVOS_ variables.
ProgramResult RunProgram(const std::string& program, std::vector<std::string> args,
                         const std::filesystem::path& root);

}  // namespace tarvos::platform_tests
