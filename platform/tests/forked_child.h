#pragma once
// Runs a piece of a test in a forked child, optionally as another account, and reports how the
// child ended. The child reports through its exit code (and any pipe the test sets up); it must not
// use the test framework's assertions.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace tarvos::platform_tests {

struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};

// "nobody", when the tests run as root and the account exists: a second account without creating
// one.
inline std::optional<OtherAccount> NobodyWhenRoot() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return OtherAccount{entry->pw_uid, entry->pw_gid};
}

// Forks; the child becomes the account when given, runs body and exits with its result (99 when it
// could not become the account). Returns the child's pid.
template <typename Body>
pid_t ForkChild(Body&& body, std::optional<OtherAccount> as = std::nullopt) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
        ::_exit(99);
    }
    int code = 98;
    try {
        code = body();
    } catch (...) {
        code = 97;
    }
    ::_exit(code);
}

// The child's exit code, or 128 + the signal that ended it.
inline int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

template <typename Body>
int RunInChild(Body&& body, std::optional<OtherAccount> as = std::nullopt) {
    return WaitChild(ForkChild(std::forward<Body>(body), as));
}

}  // namespace tarvos::platform_tests
