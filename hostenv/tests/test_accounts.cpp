/*
 * Makes throw-away Linux groups and accounts with the system account tools, and runs test code in
 * a forked child, optionally as such an account, returning its numbers through a pipe.
 * TemporaryAccount's constructor makes any missing groups first, then the user, and records only
 * the groups it made, so its destructor removes those and no others. RunInChild switches the child
 * to the account's supplementary groups, group and user, in that order, before running the body.
 * The parent accepts results only from a child that exits with 0 and sends a count followed by
 * exactly that many int64 values.
 */
#include "test_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/process.h"

namespace tarvos::hostenv_tests {
namespace {

// The account tools refuse to run while another one holds the account files (tests run in
// parallel): try again for a while.
int RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
    // Each attempt waits for the tool to exit. A non-zero exit is retried up to 50 times, 100 ms
    // apart, which is about five seconds in all. A start that throws returns -1 at once; otherwise
    // the last exit code is returned.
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
    // The process id separates test processes running in parallel, and the atomic counter
    // separates calls within one process. For example, "htu" with pid 4321 and counter 0 gives
    // "htu4321x0".
    static std::atomic<int> counter{0};
    return stem + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

bool GroupExists(const std::string& name) {
    return ::getgrnam(name.c_str()) != nullptr;
}

// Loops over partial writes and retries on EINTR; an error or a write of zero bytes returns false.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::string UniqueGroupName(const std::string& stem) {
    return UniqueName(stem);
}

TemporaryAccount::TemporaryAccount(std::vector<std::string> groups) {
    // Without root nothing is made and made_ stays false, so callers check Made() and skip.
    if (::geteuid() != 0) return;
    for (const std::string& group : groups) {
        // A group that already exists is used but not recorded, so the destructor never deletes
        // it.
        if (GroupExists(group)) continue;
        if (RunTool("groupadd", {group}) != 0) return;
        madeGroups_.push_back(group);
    }
    name_ = UniqueName("htu");
    // The account gets no home directory (-M) and /bin/sh as its shell. Its groups go as one
    // comma-joined -G list, e.g. {"a","b"} gives "a,b".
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
    // The uid and gid come from the password database once useradd has succeeded. made_ is set
    // only when every step before it succeeded.
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
}

TemporaryAccount::~TemporaryAccount() {
    // userdel runs only if the user exists, so a failed useradd causes no deletion attempt. The
    // groups this object made are deleted even when the user was never made.
    if (!name_.empty() && ::getpwnam(name_.c_str()) != nullptr) RunTool("userdel", {name_});
    for (const std::string& group : madeGroups_)
        RunTool("groupdel", {group});
}

std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        // initgroups and setgid must come before setuid, because a process that has dropped root
        // can no longer change its groups. Any failure ends the child with 99.
        if (as != nullptr && (::initgroups(as->name().c_str(), as->gid()) != 0 ||
                              ::setgid(as->gid()) != 0 || ::setuid(as->uid()) != 0)) {
            ::_exit(99);
        }
        // Exit codes: 98 if the results could not be written, 97 if the body threw. _exit ends the
        // child without running the parent's copied static destructors.
        int code = 0;
        try {
            const std::vector<int64_t> results = body();
            const uint64_t count = results.size();
            if (!WriteAll(pipeFds[1], &count, sizeof count) ||
                !WriteAll(pipeFds[1], results.data(), results.size() * sizeof(int64_t))) {
                code = 98;
            }
        } catch (...) {
            code = 97;
        }
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    // Reads to end-of-file before waiting, so a child writing more than the pipe holds cannot
    // block. End-of-file comes only because the parent closed its write end above.
    std::vector<char> received;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.insert(received.end(), chunk, chunk + n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A non-zero exit or a death by signal gives nullopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    uint64_t count = 0;
    if (received.size() < sizeof count) return std::nullopt;
    std::memcpy(&count, received.data(), sizeof count);
    // The size must match exactly: 8 bytes of count plus 8 per value, e.g. 3 values make 32 bytes.
    if (received.size() != sizeof count + count * sizeof(int64_t)) return std::nullopt;
    std::vector<int64_t> results(count);
    if (count > 0) {
        std::memcpy(results.data(), received.data() + sizeof count, count * sizeof(int64_t));
    }
    return results;
}

void PrepareMachineFor(const TemporaryAccount& account) {
    namespace fs = std::filesystem;
    // Sets the machine root to 0755 so that other accounts can read and enter it.
    fs::permissions(platform::MachineRoot(), fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
    if (const auto entry = platform::AccountByUid(account.uid())) platform::EnsureProfile(*entry);
}

}  // namespace tarvos::hostenv_tests
