#pragma once
// Processes: starting a program (and waiting for it), opening a document with the desktop's
// handler, and a snapshot of the running processes with their image names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::platform {

struct StartedProcess {
    int pid = -1;
};

// Starts a program with its arguments, each passed as it is (never through a shell). A bare name is
// looked up on PATH. The program inherits standard input, output and error and no other
// descriptor. Throws SystemError when it cannot be started.
StartedProcess StartProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments);
// Starts a program detached, as a daemon: nobody's child (it outlives its starter and is never
// waited for), in a session of its own with no terminal, in "/" with umask 077, with exactly the
// given environment ("NAME=value"), standard input from /dev/null and standard output and error
// appended to `outputFile` (made with mode 0600; /dev/null when it cannot be opened). Returns once
// the program has been handed over, not when it runs. Throws SystemError: kErrorFileNotFound when
// the program is missing or not executable by the caller.
void StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& outputFile);

// A write to a pipe or socket whose reader is gone fails with an error instead of ending the
// process with SIGPIPE.
void IgnoreBrokenPipes();

// Waits for the process to end and returns its exit code (128 + signal when it was killed). A
// process is waited for once: that collects it.
int WaitForProcess(const StartedProcess& process);
// Like WaitForProcess, calling the thread's message pump every few milliseconds while it waits.
int WaitForProcessPumping(const StartedProcess& process);

// Opens a file or address with the desktop's handler (xdg-open, or the machine setting
// "opener"); returns the handler's process.
StartedProcess ShellOpen(const std::string& target, const std::vector<std::string>& parameters);

// Shows folders in the desktop's file manager: org.freedesktop.FileManager1.ShowFolders on the
// session bus (through dbus-send), else each folder opened with the desktop's handler (ShellOpen).
// Waits for the request, not for the file manager; true when it was taken.
bool ShowFoldersInFileManager(const std::vector<std::filesystem::path>& folders);

// ShellExecute's "open" of a document, waited for: the desktop's handler (ShellOpen) with the
// file's absolute path. kNoAssociation when the handler finds no application for the file (Win32's
// ERROR_NO_ASSOCIATION, where the "open with" chooser comes next), kFailed when the handler cannot
// be started or fails otherwise.
enum class DocumentOpening { kOpened, kNoAssociation, kFailed };
DocumentOpening OpenDocument(const std::filesystem::path& file);

// What a shortcut stands for: a symbolic link's target (relative to the link's folder), any other
// file itself.
std::filesystem::path ShortcutTarget(const std::filesystem::path& file);

// Splits a Windows parameter text (UTF-8) into arguments the way Windows programs read their
// command line: spaces and tabs separate; double quotes group (a doubled quote inside quotes is a
// literal one); 2n backslashes before a quote are n backslashes, 2n+1 are n and a literal quote;
// other backslashes are literal.
std::vector<std::string> SplitParameters(std::string_view text);

// ShellExecute's "open" of a program: starts the program at a Windows path with the parameters
// of a Windows command line (SplitParameters) and does not wait for it; the process is collected
// when it ends. Throws SystemError when it cannot be started.
StartedProcess ShellExecuteProgram(std::u16string_view program, std::u16string_view parameters);

struct ProcessEntry {
    int pid = 0;
    int parentPid = 0;
    uint32_t uid = 0;
    // The audit login session (/proc/<pid>/sessionid), 0 when it belongs to none.
    uint32_t sessionId = 0;
    // The executable's file name, e.g. "TicketSvc.exe". When the executable cannot be read (another
    // account's process, a kernel thread), the file name of the command line's first word, or the
    // command name.
    std::u16string imageName;
    // The executable; in that case the command line's first word when it is absolute, else empty.
    std::filesystem::path executable;
};
// The processes running now; one that ends while the snapshot is taken is left out. Throws
// SystemError when /proc cannot be read.
std::vector<ProcessEntry> ProcessSnapshot();
// Ends a process at once (a process ended so reports 128 + SIGKILL to its parent; the exit code
// a Windows caller asks for cannot be given to another process here). 0, kErrorAccessDenied when
// the caller may not end it, or kErrorInvalidParameter when there is no such process.
uint32_t TerminateProcess(int pid, uint32_t exitCode);

// One running process; nullopt when there is none with that pid (or it ended while being read).
std::optional<ProcessEntry> ProcessById(int pid);

// The calling process's id.
uint32_t CurrentProcessId();

// The calling thread's id: unique among the machine's running threads, and the process id for a
// process's first thread. Mutex ownership is recorded under it.
uint32_t CurrentThreadId();

}  // namespace tarvos::platform
