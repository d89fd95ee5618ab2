/*
 * Runs test code in forked children, optionally switched to another account's groups, gid and uid.
 * The children report back through exit codes or through bytes on a pipe that the parent reads
 * before it waits. When switching account fails the child exits with 99, and when the body throws
 * it exits with 97. ChildProcess caches the code so that each child is reaped once. SignalPipe
 * passes single bytes between processes, and StartGate holds children until the test closes the
 * last write end.
 */
#include "testing/forked_child.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace tarvos::testing {
namespace {

// Resumes after partial writes and EINTR; returns false on an error or a zero-byte write.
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

// Both ends of a new pipe; throws std::runtime_error when there is none.
std::pair<platform::UniqueFd, platform::UniqueFd> MakePipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

}  // namespace

// The child sends an 8-byte count followed by that many int64 values in host byte order. The
// parent reads to end of file before waiting, so a child blocked on a full pipe can still finish.
std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    // In the child, groups and gid are set before uid, since a process whose uid is no longer root
    // cannot change them.
    if (pid == 0) {
        ::close(pipeFds[0]);
        // initgroups sets the account's supplementary groups, so a child never keeps root's.
        if (as != nullptr && (::initgroups(as->name().c_str(), as->gid()) != 0 ||
                              ::setgid(as->gid()) != 0 || ::setuid(as->uid()) != 0)) {
            ::_exit(99);
        }
        // Exit code 98 means the results could not be written and 97 means the body threw; any
        // nonzero code makes the parent return nullopt.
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
    // Death by a signal also counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    uint64_t count = 0;
    if (received.size() < sizeof count) return std::nullopt;
    std::memcpy(&count, received.data(), sizeof count);
    // The length must match exactly: for example, a count of 3 needs 8 + 24 = 32 bytes.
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

// Only a process running as effective root can switch to nobody; a nobody entry with uid 0 is
// refused because it would not drop root. No name is given, so ForkChild drops all supplementary
// groups instead of looking them up.
std::optional<OtherAccount> NobodyWhenRoot() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return OtherAccount{entry->pw_uid, entry->pw_gid};
}

// In the parent this returns the child's pid, or -1 when fork fails. The child never returns: it
// calls _exit with the body's code, 97 if the body throws, or 99 if the account switch fails.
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

// Retries on EINTR, returns -1 on any other waitpid error, and reports a signal death as 128 plus
// the signal number.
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

ChildProcess::ChildProcess(const std::function<int()>& body, std::optional<OtherAccount> as)
    : pid_(ForkChild(body, std::move(as))) {}

// The lambda runs only in the forked child, which has its own copy of this frame, so its captured
// references stay valid there. The child closes its read end. The parent's write end closes when
// write leaves scope at the end of the constructor, and without that Finish would never see end of
// file.
ChildProcess::ChildProcess(const std::function<Bytes()>& body, std::optional<OtherAccount> as) {
    auto [read, write] = MakePipe();
    pid_ = ForkChild(
        [&, read = read.get(), write = write.get()] {
            ::close(read);
            const Bytes sent = body();
            return WriteAll(write, sent.data(), sent.size()) ? 0 : 98;
        },
        std::move(as));
    if (pid_ < 0) throw std::runtime_error("fork failed");
    output_ = std::move(read);
}

// The moved-from object keeps pid -1, so its Wait and destructor do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::move(other.output_)),
      code_(std::exchange(other.code_, std::nullopt)) {}

// Closing the read end first makes a child still writing to a full pipe get SIGPIPE or EPIPE
// instead of blocking this wait forever.
ChildProcess::~ChildProcess() {
    output_.Reset();
    Wait();
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    if (!code_) code_ = WaitChild(pid_);
    return *code_;
}

// Returns the exit code when the child ends within limit. Otherwise the child is killed and reaped
// and nullopt is returned, so a timeout is distinct from any exit code.
std::optional<int> ChildProcess::WaitOrKill(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (code_) return *code_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            return *code_;
        }
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    Wait();
    return std::nullopt;
}

// All output is read to end of file before waiting. Any nonzero code throws, including 98 for a
// failed write and 128 plus the number for a signal.
ChildProcess::Bytes ChildProcess::Finish() {
    Bytes received;
    uint8_t chunk[4096];
    while (output_.valid()) {
        const ssize_t n = ::read(output_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.insert(received.end(), chunk, chunk + n);
    }
    output_.Reset();
    const int code = Wait();
    if (code != 0)
        throw std::runtime_error("child process failed with code " + std::to_string(code));
    return received;
}

SignalPipe::SignalPipe() {
    std::tie(read_, write_) = MakePipe();
}

// The write result is ignored; the negation silences the unused-result warning.
void SignalPipe::Send(char c) const {
    (void)!::write(write_.get(), &c, 1);
}

// Waits up to 60 seconds. A timeout, an error and a closed pipe all give '\0', which cannot be
// told apart from a sent zero byte.
char SignalPipe::Receive() const {
    pollfd entry{read_.get(), POLLIN, 0};
    char c = 0;
    if (::poll(&entry, 1, 60'000) != 1 || ::read(read_.get(), &c, 1) != 1) return '\0';
    return c;
}

StartGate::StartGate() {
    std::tie(read_, write_) = MakePipe();
}

// Children must be forked after the gate is made so they hold a copy of the write end. read
// returning 0 is end of file, meaning the gate is open.
void StartGate::Wait() {
    // The gate opens when every copy of its write end is closed: the test's and each child's.
    write_.Reset();
    char c = 0;
    while (::read(read_.get(), &c, 1) < 0 && errno == EINTR) {
    }
}

// Closes the test's own copy; children that are waiting have already closed theirs, so this last
// close releases them.
void StartGate::Open() {
    write_.Reset();
}

}  // namespace tarvos::testing
