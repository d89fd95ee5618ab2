#pragma once
// Fixtures of the ProdUtil tests: a fresh machine root with an installed product folder, children
// that run a piece of a test (optionally as another account), and a second account made for a
// test (from the shared fixtures) when the tests run as root.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace produtil_tests {

inline constexpr char16_t kSuiteKey[] = u"Software\\Qarnco Tarvos";

// The locale variables of the process, cleared for a test and put back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment();
    ~LocaleEnvironment();
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    std::optional<std::string> saved_[3];
};

// A machine root whose product folder (C:\Program Files\Qarnco\Tarvos) holds the English language
// file, with the locale variables cleared.
class ProductMachine {
public:
    ProductMachine();

    const tarvos::testing::TempMachineRoot& root() const { return root_; }
    std::filesystem::path productHost() const;
    std::filesystem::path Host(std::u16string_view windowsPath) const;

    void SetMachineString(std::u16string_view name, std::u16string_view value) const;
    void SetUserString(std::u16string_view name, std::u16string_view value) const;

private:
    LocaleEnvironment locale_;
    tarvos::testing::TempMachineRoot root_;
};

struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// "nobody", when the tests run as root: an account that is not the caller without making one.
std::optional<OtherAccount> NobodyWhenRoot();

// The child identity and the SID of a throw-away account made for a test.
OtherAccount AsOtherAccount(const tarvos::testing::TemporaryAccount& account);
std::u16string SidOf(const tarvos::testing::TemporaryAccount& account);

// Forks; the child becomes the account when given, runs body and exits with its result (99 when
// it could not become the account, 97 when body threw). Returns the child's pid.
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

}  // namespace produtil_tests
