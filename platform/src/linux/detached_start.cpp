/*
 * Starts a program as a grandchild: the starter forks a child, the child forks the program and
 * exits at once, and the starter reaps the child and learns the outcome through two close-on-exec
 * pipes. The pid pipe carries the grandchild's pid from the child. The error pipe carries an errno
 * from whichever process failed, and stays empty when exec succeeds because exec closes the
 * grandchild's copy. Every allocation (argument copies, pointer arrays) happens before the first
 * fork, so both children make only system calls.
 */
#include "detached_start.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform::detail {
namespace {

// Builds the null-terminated char* array that execve wants; the pointers point into the strings,
// so those strings must not change or be resized while the array is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The standard output the program gets, or -1 with errno set.
int OpenOutput(const DetachedStart& start, int null) {
    if (start.output >= 0) return start.output;
    if (start.outputPath.empty()) return null;
    const int log =
        ::open(start.outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (log < 0 && start.outputOptional) return null;
    return log;
}

// The program itself, in the grandchild: system calls only. Returns only with the errno of what
// failed.
int BecomeProgram(const DetachedStart& start, char* const* argv, char* const* envp) {
    ::setsid();
    if (start.umask) ::umask(*start.umask);
    if (::chdir("/") != 0) return errno;
    // Groups and gid are set before uid because giving up the uid takes away the right to change
    // them; a uid of 0 leaves the identity untouched.
    if (start.account && start.account->uid != 0 &&
        (::setgroups(start.account->groups.size(), start.account->groups.data()) != 0 ||
         ::setgid(start.account->gid) != 0 || ::setuid(start.account->uid) != 0)) {
        return errno;
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0) return errno;
    const int output = OpenOutput(start, null);
    if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) return errno;
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.program.c_str(), argv, envp);
    return errno;
}

// The forked child: forks the program and ends, handing its pid (or the errno that kept it from
// running) through the close-on-exec pipes.
[[noreturn]] void StartAndLeave(const DetachedStart& start, char* const* argv, char* const* envp,
                                int pidPipe, int errorPipe) {
    const pid_t program = ::fork();
    if (program != 0) {
        const int forkError = errno;
        (void)!::write(pidPipe, &program, sizeof program);
        if (program < 0) (void)!::write(errorPipe, &forkError, sizeof forkError);
        ::_exit(program < 0 ? 1 : 0);
    }
    const int error = BecomeProgram(start, argv, envp);
    (void)!::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

pid_t StartDetachedProcess(const DetachedStart& start) {
    std::vector<std::string> arguments = start.arguments;
    std::vector<std::string> environment = start.environment;
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) ThrowErrno(errno, "start", start.program);
    const UniqueFd pidRead(pidPipe[0]);
    UniqueFd pidWrite(pidPipe[1]);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) ThrowErrno(errno, "start", start.program);
    const UniqueFd errorRead(errorPipe[0]);
    UniqueFd errorWrite(errorPipe[1]);
    const pid_t child = ::fork();
    if (child < 0) ThrowErrno(errno, "start", start.program);
    if (child == 0)
        StartAndLeave(start, argv.data(), envp.data(), pidWrite.get(), errorWrite.get());
    pidWrite.Reset();
    errorWrite.Reset();
    int status = 0;
    // Reaps only the child; the grandchild is not this process's child and is never waited for
    // here.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t program = 0;
    const bool told = ::read(pidRead.get(), &program, sizeof program) == sizeof program;
    // The error pipe stays empty when the exec went through (it closed the pipe on its way).
    int error = 0;
    // This read blocks until an errno arrives or the grandchild's copy of the write end closes at
    // exec, so a failure of the exec itself is reported here.
    if (::read(errorRead.get(), &error, sizeof error) == sizeof error) {
        ThrowErrno(error, "start", start.program);
    }
    if (!told || program <= 0) {
        throw SystemError(kErrorNotEnoughMemory, "start " + start.program + ": no process");
    }
    return program;
}

}  // namespace tarvos::platform::detail
