#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "detached_start.h"
#include "platform/machine_root.h"
#include "platform/message_pump.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

extern char** environ;

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// How long a pumping wait sleeps between two calls of the message pump.
constexpr int kPumpSliceMs = 20;

class SpawnFileActions {
public:
    SpawnFileActions() {
        if (int err = ::posix_spawn_file_actions_init(&actions_); err != 0) {
            ThrowErrno(err, "prepare start of", "process");
        }
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (int err = ::posix_spawnattr_init(&attributes_); err != 0) {
            ThrowErrno(err, "prepare start of", "process");
        }
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// The child starts clean: every descriptor above standard error closed, no blocked signals, and
// every signal at its default action (a parent that ignores SIGPIPE must not pass that on).
void PrepareChild(SpawnFileActions& actions, SpawnAttributes& attributes) {
    if (int err = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); err != 0) {
        ThrowErrno(err, "prepare start of", "process");
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    int err = ::posix_spawnattr_setsigmask(attributes.get(), &none);
    if (err == 0) err = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    if (err == 0) {
        err = ::posix_spawnattr_setflags(attributes.get(),
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (err != 0) ThrowErrno(err, "prepare start of", "process");
}

int ExitCodeOf(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The exit code once the process has ended; nullopt while it still runs (never when blocking).
std::optional<int> Reap(const StartedProcess& process, bool block) {
    // waitpid reads zero and negative pids as "any child" or a process group.
    if (process.pid <= 0) {
        throw SystemError(kErrorInvalidHandle, "wait for process: no process");
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(process.pid, &status, block ? 0 : WNOHANG);
        if (done == process.pid) return ExitCodeOf(status);
        if (done == 0) return std::nullopt;
        if (errno == ECHILD) {
            throw SystemError(kErrorInvalidHandle,
                              "wait for process " + std::to_string(process.pid) +
                                  ": not a child of this process, or already waited for");
        }
        if (errno != EINTR) ThrowErrno(errno, "wait for process", std::to_string(process.pid));
    }
}

// Sleeps until the process may have ended or the slice is over. A process descriptor wakes the
// wait as soon as the process ends; without one (older kernels) the slice is slept out.
void WaitSlice(int pidFd) {
    if (pidFd >= 0) {
        pollfd entry{pidFd, POLLIN, 0};
        ::poll(&entry, 1, kPumpSliceMs);
        return;
    }
    timespec slice{0, long(kPumpSliceMs) * 1000 * 1000};
    ::nanosleep(&slice, nullptr);
}

}  // namespace

StartedProcess StartProcess(const fs::path& program, const std::vector<std::string>& arguments) {
    if (program.empty()) {
        throw SystemError(kErrorFileNotFound, "start process: no program given");
    }
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    PrepareChild(actions, attributes);

    // A bare program name is looked up on PATH, as a command line would; a name with a folder in
    // it is taken as it is.
    const bool searchPath = program.string().find('/') == std::string::npos;
    pid_t pid = -1;
    const int err =
        searchPath
            ? ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ)
            : ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    if (err != 0) ThrowErrno(err, "start", program.string());
    return StartedProcess{pid};
}

int WaitForProcess(const StartedProcess& process) {
    return *Reap(process, true);
}

int WaitForProcessPumping(const StartedProcess& process) {
    const UniqueFd pidFd(int(::syscall(SYS_pidfd_open, process.pid, 0)));
    for (;;) {
        if (auto code = Reap(process, false)) return *code;
        PumpMessages();
        WaitSlice(pidFd.get());
    }
}

StartedProcess ShellOpen(const std::string& target, const std::vector<std::string>& parameters) {
    // The opener is a machine setting (the administrator's choice); it may be given as a host path
    // or a Windows path.
    const auto opener = MachineSetting("opener");
    const fs::path program =
        opener && !opener->empty() ? ToHostPath(Utf8ToWide(*opener)) : fs::path("xdg-open");
    std::vector<std::string> arguments;
    arguments.reserve(parameters.size() + 1);
    arguments.push_back(target);
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    return StartProcess(program, arguments);
}

namespace {

// A file URI of an absolute path: every byte but the unreserved ones and '/' percent-encoded (so
// a comma never splits dbus-send's array).
std::string FileUri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : fs::absolute(path).lexically_normal().string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

}  // namespace

bool ShowFoldersInFileManager(const std::vector<fs::path>& folders) {
    if (folders.empty()) return false;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr && *bus != 0) {
        std::string uris = "array:string:";
        for (size_t i = 0; i < folders.size(); ++i) {
            if (i != 0) uris.push_back(',');
            uris += FileUri(folders[i]);
        }
        try {
            const StartedProcess sender = StartProcess(
                "dbus-send",
                {"--session", "--print-reply", "--reply-timeout=5000",
                 "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                 "org.freedesktop.FileManager1.ShowFolders", uris, "string:"});
            if (WaitForProcess(sender) == 0) return true;
        } catch (const SystemError&) {
            // No bus tool: the desktop's handler below.
        }
    }
    bool shown = true;
    for (const fs::path& folder : folders) {
        try {
            shown = WaitForProcess(ShellOpen(folder.string(), {})) == 0 && shown;
        } catch (const SystemError&) {
            shown = false;
        }
    }
    return shown;
}

DocumentOpening OpenDocument(const fs::path& file) {
    // xdg-open: 3 no tool or application for the file, 4 the action failed (no handler took it).
    constexpr int kHandlerNotFound = 3;
    constexpr int kHandlerFailed = 4;
    try {
        // An absolute path never starts with a dash, so the handler cannot take it for an option.
        const int code = WaitForProcess(ShellOpen(fs::absolute(file).string(), {}));
        if (code == 0) return DocumentOpening::kOpened;
        if (code == kHandlerNotFound || code == kHandlerFailed) {
            return DocumentOpening::kNoAssociation;
        }
        return DocumentOpening::kFailed;
    } catch (const SystemError&) {
        return DocumentOpening::kFailed;
    }
}

fs::path ShortcutTarget(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_symlink(file, ec)) return file;
    const fs::path target = fs::read_symlink(file, ec);
    if (ec || target.empty()) return file;
    return target.is_absolute() ? target : (file.parent_path() / target).lexically_normal();
}

std::vector<std::string> SplitParameters(std::string_view text) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const auto isBlank = [&](size_t at) { return text[at] == ' ' || text[at] == '\t'; };
    for (;;) {
        while (i < text.size() && isBlank(i))
            ++i;
        if (i >= text.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !isBlank(i))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < text.size() && text[i] == '\\')
                    ++slashes, ++i;
                if (i < text.size() && text[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(text[i++]);
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

StartedProcess ShellExecuteProgram(std::u16string_view program, std::u16string_view parameters) {
    const StartedProcess started =
        StartProcess(ToHostPath(program), SplitParameters(WideToUtf8(parameters)));
    // Nobody waits for a program the shell started: it is collected when it ends.
    std::thread([started] { WaitForProcess(started); }).detach();
    return started;
}

uint32_t TerminateProcess(int pid, uint32_t /*exitCode*/) {
    if (pid <= 0) return kErrorInvalidParameter;
    if (::kill(pid, SIGKILL) == 0) return kErrorSuccess;
    return errno == EPERM ? uint32_t(kErrorAccessDenied) : uint32_t(kErrorInvalidParameter);
}

void StartDetached(const fs::path& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const fs::path& outputFile) {
    if (::access(program.c_str(), X_OK) != 0) {
        throw SystemError(kErrorFileNotFound, "not an executable program: " + program.string());
    }
    detail::DetachedStart start;
    start.program = program.string();
    start.arguments = arguments;
    start.environment = environment;
    start.outputPath = outputFile.string();
    start.outputOptional = true;
    start.umask = 077;
    detail::StartDetachedProcess(start);
}

void IgnoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

uint32_t CurrentProcessId() {
    return uint32_t(::getpid());
}

namespace {

// The calling thread's id, looked up once: mutexes compare it on every acquisition and release.
// A forked child's one thread has a new id, so the child forgets the id its parent's thread kept.
thread_local uint32_t t_threadId = 0;

void ForgetThreadId() {
    t_threadId = 0;
}

}  // namespace

uint32_t CurrentThreadId() {
    if (t_threadId == 0) {
        static const int registered = ::pthread_atfork(nullptr, nullptr, &ForgetThreadId);
        (void)registered;
        t_threadId = uint32_t(::gettid());
    }
    return t_threadId;
}

}  // namespace tarvos::platform
