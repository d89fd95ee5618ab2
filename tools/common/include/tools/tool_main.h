#pragma once
// What the machine's administration tools (tarvos-sc, tarvos-sensor) share on their command line,
// so scripts can rely on it: leading options `-h`/`--help` and `--root DIR`; exit status 0 done,
// 1 the system refused or failed (one line on standard error), 2 a bad command line (the reason,
// then the usage, on standard error).

#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_root.h"

namespace tarvos::tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line the tool cannot understand; nothing was done.
struct UsageError {
    std::string message;
};

// Takes the leading options off args: `--root DIR` pins the machine root for the process; `-h` or
// `--help` prints the usage on standard output and answers false (the tool has nothing more to
// do). Stops at the first word that is no option, or at `firstWord`, a word that starts with "-"
// but belongs to the command. Throws UsageError for any other option.
inline bool TakeLeadingOptions(std::vector<std::string>& args, const char* usage,
                               std::string_view firstWord = {}) {
    while (!args.empty() && args[0].starts_with("-") && args[0] != firstWord) {
        if (args[0] == "-h" || args[0] == "--help") {
            std::cout << usage;
            return false;
        }
        if (args[0] == "--root" && args.size() >= 2) {
            platform::SetMachineRootForProcess(args[1]);
            args.erase(args.begin(), args.begin() + 2);
            continue;
        }
        throw UsageError{"unknown option " + args[0]};
    }
    return true;
}

// main's body: runs the tool on its arguments and turns what it throws into the exit status.
// `explain` may give a clearer line for a failure the tool knows (empty: the exception's text).
inline int RunTool(const char* name, const char* usage, int argc, char** argv,
                   const std::function<int(std::vector<std::string>)>& run,
                   const std::function<std::string(const std::exception&)>& explain = {}) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << name << ": " << error.message << "\n" << usage;
        return kExitUsage;
    } catch (const std::exception& error) {
        const std::string line = explain ? explain(error) : std::string();
        std::cerr << name << ": " << (line.empty() ? error.what() : line) << "\n";
        return kExitFailure;
    }
}

}  // namespace tarvos::tools
