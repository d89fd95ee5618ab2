#include "test_account.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvos::kvtest {
namespace {

constexpr char kUserAdd[] = "/usr/sbin/useradd";
constexpr char kUserDel[] = "/usr/sbin/userdel";

// Runs a fixed program with fixed arguments, no shell; returns its exit code.
int Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The account files are locked while another test adds or removes its account.
int RunRetrying(const std::vector<std::string>& argv) {
    int code = -1;
    for (int attempt = 0; attempt < 20; ++attempt) {
        code = Run(argv);
        if (code == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return code;
}

}  // namespace

bool TestAccount::Possible() {
    return ::geteuid() == 0 && ::access(kUserAdd, X_OK) == 0;
}

TestAccount::TestAccount() : name_("tkv" + std::to_string(::getpid())) {
    if (RunRetrying({kUserAdd, "-M", "-N", "-s", "/usr/sbin/nologin", name_}) != 0) {
        throw std::runtime_error("useradd failed for " + name_);
    }
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) {
        RunRetrying({kUserDel, name_});
        throw std::runtime_error("no passwd entry for " + name_);
    }
    identity_ = Identity{entry->pw_uid, entry->pw_gid};
}

TestAccount::~TestAccount() {
    RunRetrying({kUserDel, name_});
}

}  // namespace tarvos::kvtest
