// The snapshot of running processes, read from /proc.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<int> PidOf(const char* name) {
    int pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > 100'000'000) return std::nullopt;
        pid = pid * 10 + (*c - '0');
    }
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
}

std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return text;
}

// The parent pid from "stat": the fields after the command name, which is in parentheses and may
// itself hold spaces and parentheses. Nullopt as well for a process that has ended and waits to be
// collected (a zombie): like a terminated Windows process, it is no longer listed.
std::optional<int> ParentPidOf(const fs::path& dir) {
    const auto stat = ReadWhole(dir / "stat");
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    int parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    if (state == "Z" || state == "X") return std::nullopt;
    return parent;
}

// The real uid: the first number of the "Uid:" line of "status".
std::optional<uint32_t> RealUidOf(const fs::path& dir) {
    std::ifstream in(dir / "status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            uint32_t uid = 0;
            if (fields >> uid) return uid;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> ExecutableOf(const fs::path& dir) {
    std::error_code ec;
    fs::path target = fs::read_symlink(dir / "exe", ec);
    if (ec || target.empty()) return std::nullopt;
    // A program replaced or removed while it runs still names its old file.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string text = target.string();
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
        text.resize(text.size() - kDeleted.size());
    }
    return fs::path(text);
}

// The audit session; 0 for none (the kernel writes 2^32 - 1 then).
uint32_t SessionIdOf(const fs::path& dir) {
    const auto text = ReadWhole(dir / "sessionid");
    if (!text) return 0;
    try {
        const unsigned long long id = std::stoull(*text);
        return id >= 0xFFFFFFFFull ? 0 : uint32_t(id);
    } catch (const std::exception&) {
        return 0;
    }
}

// When the executable cannot be read (another account's process, a kernel thread): the first word
// of the command line, else the command name.
std::optional<std::string> FirstWordOf(const fs::path& dir) {
    if (auto cmdline = ReadWhole(dir / "cmdline"); cmdline && !cmdline->empty()) {
        const auto end = cmdline->find_first_of(std::string_view("\0 ", 2));
        std::string word = cmdline->substr(0, end);
        if (!word.empty()) return word;
    }
    auto comm = ReadWhole(dir / "comm");
    if (!comm) return std::nullopt;
    while (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    return comm;
}

// One process, or nullopt when it ended while being read.
std::optional<ProcessEntry> ReadProcess(int pid) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    const auto parent = ParentPidOf(dir);
    const auto uid = RealUidOf(dir);
    if (!parent || !uid) return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    entry.parentPid = *parent;
    entry.uid = *uid;
    entry.sessionId = SessionIdOf(dir);
    if (auto executable = ExecutableOf(dir)) {
        entry.executable = *executable;
        entry.imageName = Utf8ToWide(executable->filename().string());
        return entry;
    }
    const auto word = FirstWordOf(dir);
    if (!word) return std::nullopt;
    const fs::path named(*word);
    if (named.is_absolute()) entry.executable = named;
    entry.imageName = Utf8ToWide(named.filename().string());
    return entry;
}

}  // namespace

std::vector<ProcessEntry> ProcessSnapshot() {
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) ThrowErrno(errno, "list processes in", "/proc");
    std::vector<ProcessEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(proc.get());
        if (item == nullptr) {
            if (errno != 0) ThrowErrno(errno, "list processes in", "/proc");
            break;
        }
        const auto pid = PidOf(item->d_name);
        if (!pid) continue;
        if (auto entry = ReadProcess(*pid)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<ProcessEntry> ProcessById(int pid) {
    if (pid <= 0) return std::nullopt;
    return ReadProcess(pid);
}

}  // namespace tarvos::platform
