/*
 * Runs a program as a child process with exactly the environment given, captures its standard
 * output and error through two pipes, and returns them with its exit code. RunProgram copies this
 * process's environment, drops variables with the prefix, adds the root variable and hands off to
 * RunProgramWithEnvironment. That function builds null-terminated argument and environment arrays,
 * forks and execs, drains both pipes with Collect and only then reaps the child. Draining first
 * means a child that fills a pipe cannot stall while the parent waits for it.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace tarvos::platform_tests {
namespace {

using platform::UniqueFd;

// The pointers point into the strings of texts, so texts must stay alive and unchanged while the
// result is in use. The trailing null ends the array, as execve requires.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads the program's standard output and error until it has closed both.
void Collect(UniqueFd outRead, UniqueFd errRead, ProgramResult& result) {
    UniqueFd pipes[2] = {std::move(outRead), std::move(errRead)};
    std::string* collected[2] = {&result.out, &result.err};
    // Polling both pipes together means neither can fill up and stall the child while the other is
    // being read.
    pollfd fds[2] = {{pipes[0].get(), POLLIN, 0}, {pipes[1].get(), POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // An interrupted poll goes round again. Any other poll failure stops collecting and keeps
        // whatever was read so far.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe's slot holds fd -1, which poll ignores and this loop skips.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                collected[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // A read of zero is end of file, and a failure other than an interruption also
                // closes that pipe. The loop ends once both are closed.
                pipes[i].Reset();
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProgramResult RunProgramWithEnvironment(const std::string& program, std::vector<std::string> args,
                                        const std::vector<std::string>& environment) {
    // The program's path becomes argv[0] and is also the file execve runs, so there is no PATH
    // search.
    args.insert(args.begin(), program);
    const std::vector<char*> argv = NullTerminated(args);
    // Copied because NullTerminated needs mutable strings, while the caller's environment is
    // const.
    std::vector<std::string> envText = environment;
    const std::vector<char*> envp = NullTerminated(envText);
    ProgramResult result;
    int outPipe[2], errPipe[2];
    // On this failure, and on the two below, the result keeps its exitCode of -1 and empty output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    // In the child, standard output and error are pointed at the pipes' write ends. The
    // close-on-exec originals close at exec, while the dup2 copies stay open. If execve fails,
    // _exit(127) ends the child at once.
    if (pid == 0) {
        ::dup2(outWrite.get(), 1);
        ::dup2(errWrite.get(), 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent must close its write ends. Otherwise the pipes never reach end of file and
    // Collect never returns.
    outWrite.Reset();
    errWrite.Reset();
    Collect(std::move(outRead), std::move(errRead), result);
    int status = 0;
    // Retries only on interruption. Any other failure leaves status at 0, which reads as exit code
    // 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (signal 9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        variables.emplace_back(*e);
    return variables;
}

ProgramResult RunProgram(const std::string& program, std::vector<std::string> args,
                         const std::filesystem::path& root) {
    std::vector<std::string> environment;
    for (std::string& variable : ProcessEnvironment()) {
        // Inherited variables with the prefix are dropped, so only the root variable added below
        // reaches the program.
        if (!std::string_view(variable).starts_with("TARVOS_")) {
            environment.push_back(std::move(variable));
        }
    }
    environment.push_back("TARVOS_ROOT=" + root.string());
    return RunProgramWithEnvironment(program, std::move(args), environment);
}

}  // namespace tarvos::platform_tests
