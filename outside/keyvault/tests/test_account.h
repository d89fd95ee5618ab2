#pragma once
// A throwaway local account for tests that need a second user of the machine. Only root can make
// one; such tests skip otherwise.

#include <string>

#include "child_process.h"

namespace tarvos::kvtest {

class TestAccount {
public:
    // Whether this process may add accounts (it runs as root and useradd is there).
    static bool Possible();

    // Adds the account (useradd, no home folder, no login shell); throws when that fails.
    TestAccount();
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;
    // Removes it again (userdel).
    ~TestAccount();

    const std::string& name() const { return name_; }
    std::u16string wideName() const { return {name_.begin(), name_.end()}; }
    Identity identity() const { return identity_; }

private:
    std::string name_;
    Identity identity_;
};

}  // namespace tarvos::kvtest
