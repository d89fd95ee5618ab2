/*
 * Starts the volume server as a child with the data key on its standard input, a status pipe on
 * its standard output and the checked image on descriptor 3. It then reads one status line, which
 * names either the server's pid or an error code. Afterwards a server is known by its pid together
 * with field 22 of its /proc stat entry, so a reused pid never passes for it. Stopping takes its
 * mount down and polls that identity.
 */
#include "volume_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "disk_error.h"
#include "mounts.h"
#include "platform/module.h"
#include "unique_fd.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 20s;
constexpr auto kStopTimeout = 10s;
// The image lands on this descriptor in the server, the first one after standard input, output and
// error, and the server is told to open it as /dev/fd/3.
constexpr int kImageDescriptor = 3;

// Field 22 of /proc/<pid>/stat, and whether the process is a zombie.
std::optional<std::pair<uint64_t, bool>> ProcessStart(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The command name in parentheses may itself hold spaces or ')', so parsing starts after the
    // last ')'. The state is field 3, and the loop skips fields 4 to 21 before reading the start
    // time.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    fields >> state;
    std::string field;
    for (int i = 4; i < 22 && fields >> field; ++i) {
    }
    uint64_t start = 0;
    if (!(fields >> start)) return std::nullopt;
    return std::pair{start, state == "Z" || state == "X"};
}

std::string ReadStatusLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // One 20-second deadline covers all the reads, and each poll waits only for what is left. End
    // of input, an error or the deadline returns whatever arrived, which may be an empty or
    // partial line.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[128];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        line.append(chunk, size_t(got));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

fs::path DaemonProgram() {
    const auto folder = platform::ModuleFolder(&DaemonProgram);
    if (!folder) throw DiskError(kErrorGeneralFailure, "cannot find the disk library's folder");
    return *folder / "tarvos-vdiskd";
}

DaemonIdentity StartVolumeDaemon(const OpenedImage& image, const fs::path& mountFolder,
                                 const DataKey& key) {
    int keyPipe[2];
    int statusPipe[2];
    if (::pipe2(keyPipe, O_CLOEXEC) != 0) throw DiskError(kErrorGeneralFailure, "no pipe");
    UniqueFd keyRead(keyPipe[0]), keyWrite(keyPipe[1]);
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) throw DiskError(kErrorGeneralFailure, "no pipe");
    UniqueFd statusRead(statusPipe[0]), statusWrite(statusPipe[1]);
    // The key goes into the pipe while this process still holds its reading end: the write can
    // neither block nor raise SIGPIPE, whatever the server does.
    const ssize_t sent = ::write(keyWrite.get(), key.data(), kDataKeySize);
    // Closing the only write end of the key pipe lets the server see end of input right after the
    // key bytes.
    keyWrite.Reset();
    if (sent != ssize_t(kDataKeySize)) {
        throw DiskError(kErrorGeneralFailure, "cannot hand the key to the volume server");
    }

    // The server opens the image through its descriptor 3: the file that was checked, even when
    // its path has changed since.
    const pid_t child = StartChild(
        DaemonProgram(),
        {"tarvos-vdiskd", "/dev/fd/" + std::to_string(kImageDescriptor), mountFolder.string()},
        {{keyRead.get(), STDIN_FILENO},
         {statusWrite.get(), STDOUT_FILENO},
         {image.file.get(), kImageDescriptor}});
    keyRead.Reset();
    // Dropping the parent's copy of the status write end lets the read see end of input as soon as
    // the starter exits without reporting, instead of waiting out the timeout.
    statusWrite.Reset();

    const std::string line = ReadStatusLine(statusRead.get());
    // A starter that never reported (hung mount) is ended; one that did has ended by itself.
    if (line.empty()) ::kill(child, SIGKILL);
    WaitChild(child);
    std::istringstream words(line);
    std::string word;
    long value = 0;
    // The line is a word and a number. "ready 4242" names the server's pid 4242, and "error 32"
    // throws DiskError with code 32.
    if (!(words >> word >> value)) {
        throw DiskError(kErrorGeneralFailure, "the volume server did not start");
    }
    if (word == "error") throw DiskError(uint32_t(value), "the volume server failed");
    if (word != "ready") throw DiskError(kErrorGeneralFailure, "the volume server did not start");
    DaemonIdentity daemon{int(value), 0};
    const auto start = ProcessStart(daemon.pid);
    if (!start || start->second) {
        throw DiskError(kErrorGeneralFailure, "the volume server ended at once");
    }
    daemon.startTime = start->first;
    return daemon;
}

bool DaemonAlive(const DaemonIdentity& daemon) {
    if (daemon.pid <= 0) return false;
    const auto start = ProcessStart(daemon.pid);
    // A reused pid belongs to a process with a different start time, so it fails the comparison.
    return start && !start->second && start->first == daemon.startTime;
}

void StopVolumeDaemon(const fs::path& mountFolder, const DaemonIdentity& daemon) {
    // The server is expected to end once its mount is gone. The loop checks every 10 ms for up to
    // 10 seconds and returns either way.
    UnmountFolder(mountFolder);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (DaemonAlive(daemon) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace tarvos::vdisk
