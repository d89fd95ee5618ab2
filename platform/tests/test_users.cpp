/*
 * Makes and removes throwaway system groups and users for tests by running the account tools found
 * on disk, trying again while another process holds the account files. TestGroup and TestUser each
 * run one tool in the constructor and its counterpart in the destructor, and undo only what
 * succeeded. A group remembers success in ok_. A user remembers it in identity_, which is set only
 * after useradd succeeded and getpwnam then found the new entry.
 */
#include "test_users.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>

#include "testing/program_run.h"
#include "testing/test_account.h"

namespace tarvos::platform_tests {
namespace {

// Returns the first executable copy of the tool among these folders, or an empty string when none
// is executable; RunAccountTool treats empty as not installed.
std::string FindTool(const char* name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

}  // namespace

bool RunAccountTool(const char* tool, const std::vector<std::string>& args) {
    const std::string path = FindTool(tool);
    if (path.empty()) {
        ADD_FAILURE() << tool << " is not installed";
        return false;
    }
    // Up to 50 tries, 100 ms apart, so about five seconds in all; only a failure whose error text
    // mentions a lock, or exit code 10, is tried again, and any other ends the loop at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto result = tarvos::testing::RunProgram(path, args);
        if (result.exitCode == 0) return true;
        // 10: the tool could not update the group file, which another one held.
        if (result.err.find("lock") == std::string::npos && result.exitCode != 10) {
            ADD_FAILURE() << tool << " failed (" << result.exitCode << "): " << result.err;
            return false;
        }
        ::usleep(100000);
    }
    ADD_FAILURE() << tool << " kept failing";
    return false;
}

TestGroup::TestGroup() : name_(testing::UniqueGroupName("tvgrp")) {
    ok_ = RunAccountTool("groupadd", {name_});
}

TestGroup::~TestGroup() {
    if (ok_) RunAccountTool("groupdel", {name_});
}

TestUser::TestUser(const std::vector<std::string>& groups, const std::string& shell) {
    static std::atomic<int> counter{0};
    // The process id plus a per-process counter keeps names apart across parallel test processes
    // and within one, e.g. pid 4242 gives tvacc4242x0, then tvacc4242x1.
    name_ = "tvacc" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    std::vector<std::string> args{"-M", "-s", shell};
    if (!groups.empty()) {
        std::string list;
        for (const auto& g : groups)
            list += (list.empty() ? "" : ",") + g;
        args.insert(args.end(), {"-G", list});
    }
    args.push_back(name_);
    if (!RunAccountTool("useradd", args)) return;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) return;
    identity_ = testing::OtherAccount{entry->pw_uid, entry->pw_gid};
}

TestUser::~TestUser() {
    if (identity_) RunAccountTool("userdel", {name_});
}

// Dereferences identity_, so callers must check ok() first; the copy also gets the user's name,
// which the stored identity lacks.
testing::OtherAccount TestUser::login() const {
    testing::OtherAccount account = *identity_;
    account.name = name_;
    return account;
}

}  // namespace tarvos::platform_tests
