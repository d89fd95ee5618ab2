#pragma once
// Running part of a test in a forked child, as root or as a throw-away account made for the test.
// The child reports numbers back through a pipe; it must not use the test framework's assertions.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::hostenv_tests {

// A Linux account made with useradd for one test (member of the given groups, which are made when
// missing) and removed again with its groups. Only root can make one: check Made() and skip.
class TemporaryAccount {
public:
    explicit TemporaryAccount(std::vector<std::string> groups = {});
    ~TemporaryAccount();
    TemporaryAccount(const TemporaryAccount&) = delete;
    TemporaryAccount& operator=(const TemporaryAccount&) = delete;

    bool Made() const { return made_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    std::vector<std::string> madeGroups_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

// A group name unique to this test process.
std::string UniqueGroupName(const std::string& stem);

// Runs body in a forked child (as the account when given, with its groups) and returns the numbers
// it produced; nullopt when the child failed to run or report.
std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as = nullptr);

// Opens the machine root to other accounts (a test root is made private) and gives the account
// its profile folders, as an installed machine has them.
void PrepareMachineFor(const TemporaryAccount& account);

}  // namespace tarvos::hostenv_tests
