#pragma once
// Processes: starting a program (and waiting for it), opening a document with the desktop's
// handler, and a snapshot of the running processes with their image names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::platform {

struct StartedProcess {
    int pid = -1;
};

// Starts a program with its arguments (never through a shell). Throws SystemError when it cannot
// be started.
StartedProcess StartProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments);
// Waits for the process to end and returns its exit code (128 + signal when it was killed).
int WaitForProcess(const StartedProcess& process);
// Like WaitForProcess, calling the thread's message pump while it waits.
int WaitForProcessPumping(const StartedProcess& process);

// Opens a file or address with the desktop's handler (xdg-open, or the machine setting
// "opener"); returns the handler's process.
StartedProcess ShellOpen(const std::string& target, const std::vector<std::string>& parameters);

struct ProcessEntry {
    int pid = 0;
    int parentPid = 0;
    uint32_t uid = 0;
    std::u16string imageName;  // the executable's file name, e.g. "TicketSvc.exe"
    std::filesystem::path executable;
};
// Throws SystemError when /proc cannot be read.
std::vector<ProcessEntry> ProcessSnapshot();

}  // namespace tarvos::platform
