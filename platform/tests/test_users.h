#pragma once
// Groups and users made for one test with the system's account tools (root only) and removed after
// it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/forked_child.h"

namespace tarvos::platform_tests {

// Runs useradd, userdel, groupadd or groupdel, trying again while another process holds the
// account files' lock (tests run in parallel). A failure for another reason fails the test.
bool RunAccountTool(const char* tool, const std::vector<std::string>& args);

class TestGroup {
public:
    TestGroup();
    ~TestGroup();
    TestGroup(const TestGroup&) = delete;
    TestGroup& operator=(const TestGroup&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool ok_ = false;
};

// A user with the given login shell and no home folder, in the given groups.
class TestUser {
public:
    explicit TestUser(const std::vector<std::string>& groups = {},
                      const std::string& shell = "/bin/bash");
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool ok() const { return identity_.has_value(); }
    // For a child without supplementary groups.
    testing::OtherAccount identity() const { return *identity_; }
    // For a child with the user's groups, as a login gives them.
    testing::OtherAccount login() const;
    uid_t uid() const { return identity_->uid; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::optional<testing::OtherAccount> identity_;
};

}  // namespace tarvos::platform_tests

#define SKIP_UNLESS_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (to make test accounts)"

// As root, a user that could not be made fails the test (RunAccountTool reports why).
#define MAKE_TEST_USER(var, ...)                                               \
    ::tarvos::platform_tests::TestUser var{__VA_ARGS__};                       \
    if (!var.ok()) {                                                           \
        if (::geteuid() != 0) GTEST_SKIP() << "only root makes test accounts"; \
        FAIL() << "useradd could not make a test account";                     \
    }
