#pragma once
// Running the console's functions: a program of the suite started with the console's ticket, an
// export of one of the suite's libraries called with the console window, the start-up checks and
// the command-line mode.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console_config.h"
#include "console_ticket.h"

class CLoggerManager;

namespace tarvos::mgrconsole {

// What the runner needs from the console around it.
struct RunnerHost {
    // The folder libraries are loaded from: the console's own.
    std::filesystem::path ownFolder;
    const ConsoleTicket* ticket = nullptr;
    CLoggerManager* log = nullptr;
    // Shows the language string "InstallError" (error icon).
    std::function<void()> installError;
};

// The Windows path of an entry's program: the product folder's, else the helper programs'; empty
// when neither has it.
std::u16string ResolveProgram(std::u16string_view program);

// Runs the entry at (group, entry), both from 1, with the console window's handle. An entry runs
// only when its ID is 10 * group + entry and it has a name. Failures never leave the call.
void RunEntry(const RunnerHost& host, const ConsoleEntry& item, int group, int entry,
              intptr_t window);

// Runs the start-up checks in order; false as soon as one answers 0 (the console ends). A library
// that does not load or lacks the export is passed over.
bool PassStartupChecks(const RunnerHost& host, const std::vector<StartupCheck>& checks);

// The command-line mode: "<library> <export>", called with 0. False (after the message) when the
// library or its export is missing.
bool RunCommandLine(const RunnerHost& host, std::u16string_view commandLine);

}  // namespace tarvos::mgrconsole
