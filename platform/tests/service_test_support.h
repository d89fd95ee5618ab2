#pragma once
// Helpers of the service and device tests: installing the test service, reading the controls it
// recorded, and running the command-line tools.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/service_control.h"
#include "platform/text.h"

namespace tarvos::platform_tests {

namespace p = tarvos::platform;

// Registers the test service program under name (demand start, LocalSystem).
inline p::ServiceHandle InstallTestService(const std::u16string& name,
                                           uint32_t startType = p::kServiceDemandStart,
                                           const std::string& program = TARVOS_TEST_SERVICE) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerAllAccess);
    return p::CreateService(manager, name, name, p::kServiceAllAccess, p::kServiceWin32OwnProcess,
                            startType, p::kServiceErrorNormal, p::Utf8ToWide(program), u"PNP_TDI",
                            u"LocalSystem");
}

inline p::ServiceHandle OpenTestService(const std::u16string& name,
                                        uint32_t access = p::kServiceAllAccess) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    return p::OpenService(manager, name, access);
}

// The lines the test service recorded so far.
inline std::vector<std::string> RecordedEvents(const std::filesystem::path& root,
                                               const std::u16string& name) {
    std::ifstream in(root / ("events-" + p::WideToUtf8(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits (generously: this is no measure of speed) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool WaitForState(const p::ServiceHandle& service, uint32_t state) {
    return WaitFor([&] {
        p::ServiceStatus status;
        return p::QueryServiceStatus(service, &status) && status.currentState == state;
    });
}

// Stops the service if it runs and waits until it has stopped.
inline void StopAndWait(const p::ServiceHandle& service) {
    p::ServiceStatus status;
    p::ControlService(service, p::kServiceControlStop, &status);
    WaitForState(service, p::kServiceStopped);
}

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (never through a shell) with TARVOS_ROOT set to root.
inline ProgramResult RunProgram(const std::string& program, std::vector<std::string> args,
                                const std::filesystem::path& root) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("TARVOS_")) envText.emplace_back(*e);
    }
    envText.push_back("TARVOS_ROOT=" + root.string());
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int outPipe[2], errPipe[2];
    ProgramResult result;
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::string* collected[2] = {&result.out, &result.err};
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                collected[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace tarvos::platform_tests
