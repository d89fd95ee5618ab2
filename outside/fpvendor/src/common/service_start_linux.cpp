// Starting the bank service detached: a double fork, so that the service is nobody's child and
// outlives its starter, in a new session with no terminal.

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank_client.h"
#include "platform/machine_root.h"

namespace tarvos::fpvendor {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The forked child of a possibly threaded process: system calls only until exec.
[[noreturn]] void RunDetached(const char* program, char* const* argv, char* const* envp,
                              const char* logFile) {
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    ::umask(077);
    const int null = ::open("/dev/null", O_RDONLY);
    const int log = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (::chdir("/") != 0 || null < 0 || ::dup2(null, 0) < 0) ::_exit(127);
    const int out = log >= 0 ? log : null;
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    ::_exit(127);
}

}  // namespace

void StartBankService(const std::filesystem::path& productFolder,
                      const std::filesystem::path& logFile) {
    const std::string program = (productFolder / "PNSVC.exe").string();
    if (::access(program.c_str(), X_OK) != 0) {
        throw std::runtime_error("the bank service is not installed: " + program);
    }
    std::vector<std::string> arguments = {"PNSVC.exe"};
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "TARVOS_ROOT=" + platform::MachineRoot().string(),
    };
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(kept))
            environment.push_back(std::string(kept) + "=" + value);
    }
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    const std::string log = logFile.string();

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork the bank service");
    if (child == 0) RunDetached(program.c_str(), argv.data(), envp.data(), log.c_str());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace tarvos::fpvendor
