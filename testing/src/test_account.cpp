#include "testing/test_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process.h"

namespace tarvos::testing {
namespace {

// The account tools refuse to run while another one holds the account files (tests run in
// parallel): try again for a while.
int RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
    int code = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            code = platform::WaitForProcess(platform::StartProcess(tool, arguments));
        } catch (...) {
            return -1;
        }
        if (code == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return code;
}

std::string UniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    return stem + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

bool GroupExists(const std::string& name) {
    return ::getgrnam(name.c_str()) != nullptr;
}

}  // namespace

std::string UniqueGroupName(const std::string& stem) {
    return UniqueName(stem);
}

TemporaryAccount::TemporaryAccount(std::vector<std::string> groups) {
    if (::geteuid() != 0) return;
    for (const std::string& group : groups) {
        if (GroupExists(group)) continue;
        if (RunTool("groupadd", {group}) != 0) return;
        madeGroups_.push_back(group);
    }
    name_ = UniqueName("htu");
    std::vector<std::string> arguments = {"-M", "-s", "/bin/sh"};
    std::string list;
    for (const std::string& group : groups)
        list += (list.empty() ? "" : ",") + group;
    if (!list.empty()) {
        arguments.push_back("-G");
        arguments.push_back(list);
    }
    arguments.push_back(name_);
    if (RunTool("useradd", arguments) != 0) return;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
}

TemporaryAccount::~TemporaryAccount() {
    if (!name_.empty() && ::getpwnam(name_.c_str()) != nullptr) RunTool("userdel", {name_});
    for (const std::string& group : madeGroups_)
        RunTool("groupdel", {group});
}

}  // namespace tarvos::testing
