#include "testing/forked_child.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvos::testing {
namespace {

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

std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        // initgroups sets the account's supplementary groups, so a child never keeps root's.
        if (as != nullptr && (::initgroups(as->name().c_str(), as->gid()) != 0 ||
                              ::setgid(as->gid()) != 0 || ::setuid(as->uid()) != 0)) {
            ::_exit(99);
        }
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    uint64_t count = 0;
    if (received.size() < sizeof count) return std::nullopt;
    std::memcpy(&count, received.data(), sizeof count);
    if (received.size() != sizeof count + count * sizeof(int64_t)) return std::nullopt;
    std::vector<int64_t> results(count);
    if (count > 0) {
        std::memcpy(results.data(), received.data() + sizeof count, count * sizeof(int64_t));
    }
    return results;
}

OtherAccount AsOtherAccount(const TemporaryAccount& account) {
    return OtherAccount{account.uid(), account.gid()};
}

std::optional<OtherAccount> NobodyWhenRoot() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return OtherAccount{entry->pw_uid, entry->pw_gid};
}

pid_t ForkChild(const std::function<int()>& body, std::optional<OtherAccount> as) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (as) {
        const int groups =
            as->name.empty() ? ::setgroups(0, nullptr) : ::initgroups(as->name.c_str(), as->gid);
        if (groups != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0) ::_exit(99);
    }
    int code = 98;
    try {
        code = body();
    } catch (...) {
        code = 97;
    }
    ::_exit(code);
}

int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int RunInChild(const std::function<int()>& body, std::optional<OtherAccount> as) {
    return WaitChild(ForkChild(body, as));
}

}  // namespace tarvos::testing
