#pragma once
// A throw-away Linux account for tests that need a second user of the machine.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarvos::testing {

// A Linux account made with useradd for one test (member of the given groups, which are made when
// missing) and removed again with its groups. Only root can make one: a test that needs it states
// so with ASSERT_ACCOUNT_MADE.
class TemporaryAccount {
public:
    explicit TemporaryAccount(std::vector<std::string> groups = {});
    ~TemporaryAccount();
    TemporaryAccount(const TemporaryAccount&) = delete;
    TemporaryAccount& operator=(const TemporaryAccount&) = delete;

    bool Made() const { return made_; }
    // Why the account was not made: the account tool that failed and how; empty once it is made.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    std::vector<std::string> madeGroups_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
    std::string failure_;
};

// A group name unique to this test process.
std::string UniqueGroupName(const std::string& stem);

}  // namespace tarvos::testing

// Only root makes accounts: a test that needs one is skipped when the tests run as another user,
// and fails, with the account tool's error, when root could not make it.
#define ASSERT_ACCOUNT_MADE(account)                                              \
    if (!(account).Made()) {                                                      \
        if (::geteuid() != 0) GTEST_SKIP() << "only root makes a second account"; \
        FAIL() << "could not make a throw-away account: " << (account).failure(); \
    }
