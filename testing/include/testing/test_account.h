#pragma once
// A throw-away Linux account for tests that need a second user of the machine.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvos::testing {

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

}  // namespace tarvos::testing
