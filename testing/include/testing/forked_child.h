#pragma once
// Running part of a test in a forked child, as root or as another account. The child reports
// through its exit code, or numbers back through a pipe; it must not use the test framework's
// assertions.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_account.h"

namespace tarvos::testing {

// Runs body in a forked child (as the account when given, with its groups) and returns the numbers
// it produced; nullopt when the child failed to run or report.
std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as = nullptr);

// The ids a child takes on. With the account's name it takes the account's supplementary groups,
// as a login gives them; without, it has none.
struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name = {};  // initialised, so that {uid, gid} alone is a complete account
};

OtherAccount AsOtherAccount(const TemporaryAccount& account);

// "nobody", when the tests run as root and the account exists: a second account without making
// one.
std::optional<OtherAccount> NobodyWhenRoot();

// Forks; the child becomes the account when given, runs body and exits with its result (99 when
// it could not become the account, 97 when body threw). Returns the child's pid.
pid_t ForkChild(const std::function<int()>& body, std::optional<OtherAccount> as = std::nullopt);

// The child's exit code, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// ForkChild and WaitChild: the exit code of body run in a child.
int RunInChild(const std::function<int()>& body, std::optional<OtherAccount> as = std::nullopt);

}  // namespace tarvos::testing
