/*
 * Makes and removes temporary local accounts and groups for tests by running the system account
 * tools. TemporaryAccount works only under root. It adds each requested group that does not yet
 * exist, then a new uniquely named user without a home folder that belongs to those groups, and
 * stores the user's ids. Any failure is kept as text rather than thrown. The destructor deletes
 * the user if it still exists, and deletes only the groups this object made.
 */
#include "testing/test_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/process.h"

namespace tarvos::testing {
namespace {

// The account tools refuse to run while another one holds the account files (tests run in
// parallel): try again for a while. Returns what went wrong, empty when the tool succeeded.
std::string RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
    int code = -1;
    // Up to 50 tries 100 ms apart, about five seconds in all; a tool that cannot be started
    // returns at once, with no retry.
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            code = platform::WaitForProcess(platform::StartProcess(tool, arguments));
        } catch (const std::exception& e) {
            return tool + " could not be run: " + e.what();
        } catch (...) {
            return tool + " could not be run";
        }
        if (code == 0) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string command = tool;
    for (const std::string& argument : arguments)
        command += " " + argument;
    return command + " kept failing, last with exit code " + std::to_string(code) +
           " (its message is in the test's error output)";
}

std::string UniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    // The process id plus a per-process counter keeps names apart between parallel test processes
    // and within one. For example, stem htu in process 4242 gives htu4242x0, then htu4242x1.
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
    if (::geteuid() != 0) {
        failure_ = "only root makes accounts";
        return;
    }
    for (const std::string& group : groups) {
        // Groups that already exist are used but not recorded, so the destructor never deletes
        // them.
        if (GroupExists(group)) continue;
        failure_ = RunTool("groupadd", {group});
        if (!failure_.empty()) return;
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
    failure_ = RunTool("useradd", arguments);
    if (!failure_.empty()) return;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) {
        failure_ = "useradd made " + name_ + ", which the account database does not hold";
        return;
    }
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
