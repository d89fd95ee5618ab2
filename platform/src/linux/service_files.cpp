/*
 * Maps a service name to its folder under the machine root's services folder, and to the status,
 * lock, socket and log files inside it. The status record is key=value text that WriteRunState
 * publishes through a staging file and a rename, and that ReadRunState and ReadAllRunStates parse
 * back. The lock file carries an open-file-description write lock held by the running dispatcher:
 * TakeDispatcherLock takes it, and DispatcherAlive tests it without taking it.
 */
#include "service_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::platform::service_files {
namespace fs = std::filesystem;

// The service's key under kServicesKey, joined with a backslash.
std::u16string RegistryPath(std::u16string_view name) {
    return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

fs::path ServicesFolder() {
    return MachineRoot() / "services";
}

// Makes a case-folded, file-name-safe stem from the UTF-8 bytes. ASCII letters are lowered, and
// letters, digits, dot, underscore and hyphen are kept; every other byte becomes %XX in upper-case
// hex. For example, "My Svc" gives "my%20svc", and names that differ only in ASCII case share a
// folder.
std::string Stem(std::u16string_view name) {
    std::string stem;
    for (const unsigned char c : WideToUtf8(name)) {
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' ||
            lower == '_' || lower == '-') {
            stem += char(lower);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", lower);
            stem += escaped;
        }
    }
    // A name of dots alone must not name the folder or its parent.
    if (stem.find_first_not_of('.') == std::string::npos) stem = "%2E" + stem.substr(1);
    return stem;
}

fs::path Folder(std::u16string_view name) {
    return ServicesFolder() / Stem(name);
}

// Makes the services folder and this service's folder if they are missing. It refuses a path that
// lstat, which does not follow links, shows is not a folder, and hands the folder to owner and
// group when it has others.
void MakeFolder(std::u16string_view name, uid_t owner, gid_t group) {
    const fs::path services = ServicesFolder();
    if (::mkdir(services.c_str(), 0755) != 0 && errno != EEXIST) {
        ThrowErrno(errno, "create services folder", services.string());
    }
    const fs::path folder = Folder(name);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        ThrowErrno(errno, "create service folder", folder.string());
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw SystemError(kErrorAccessDenied, "service folder is not a folder: " + folder.string());
    }
    if ((st.st_uid != owner || st.st_gid != group) && ::lchown(folder.c_str(), owner, group) != 0) {
        ThrowErrno(errno, "give service folder", folder.string());
    }
}

fs::path StatusPath(std::u16string_view name) {
    return Folder(name) / "status";
}
fs::path LockPath(std::u16string_view name) {
    return Folder(name) / "lock";
}
fs::path SocketPath(std::u16string_view name) {
    return Folder(name) / "control.sock";
}
fs::path LogPath(std::u16string_view name) {
    return Folder(name) / "log";
}

// Writes every field as key=value lines to a per-process staging file, then renames it over
// status, so readers see either the whole old record or the whole new one. Any failure removes the
// staging file and throws.
void WriteRunState(const RunState& state) {
    const fs::path target = StatusPath(state.name);
    const fs::path staging =
        Folder(state.name) / (".status." + std::to_string(::getpid()) + ".tmp");
    std::ostringstream text;
    const ServiceStatus& s = state.status;
    text << "name=" << WideToUtf8(state.name) << "\npid=" << state.pid << "\nuid=" << state.uid
         << "\ntype=" << s.serviceType << "\nstate=" << s.currentState
         << "\naccepted=" << s.controlsAccepted << "\nexit=" << s.win32ExitCode
         << "\nspecific=" << s.serviceSpecificExitCode << "\ncheckpoint=" << s.checkPoint
         << "\nwaithint=" << s.waitHint << "\ndevice-events=" << (state.wantsDeviceEvents ? 1 : 0)
         << "\n";
    const std::string bytes = text.str();
    // A fresh file, never one planted under the staging name.
    ::unlink(staging.c_str());
    UniqueFd fd(
        ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) ThrowErrno(errno, "write service status", staging.string());
    ::fchmod(fd.get(), 0644);
    if (::write(fd.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        const int err = errno;
        ::unlink(staging.c_str());
        ThrowErrno(err, "write service status", staging.string());
    }
    fd.Reset();
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(staging.c_str());
        ThrowErrno(err, "publish service status", target.string());
    }
}

namespace {

// Reads at most 4096 bytes, and O_NONBLOCK keeps a FIFO at the path from blocking the open. Lines
// without = are skipped and unknown keys are ignored. A non-numeric value for any key but name, or
// a missing name line, rejects the whole file.
std::optional<RunState> ParseRunState(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string bytes(4096, '\0');
    const ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
    if (n <= 0) return std::nullopt;
    bytes.resize(size_t(n));
    std::istringstream in(bytes);
    RunState state;
    bool named = false;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "name") {
            state.name = Utf8ToWide(value);
            named = true;
            continue;
        }
        uint64_t number = 0;
        try {
            number = std::stoull(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Numbers are cut to 32 bits for the status fields, while pid and uid take their own
        // types.
        const auto n32 = uint32_t(number);
        ServiceStatus& s = state.status;
        if (key == "pid") state.pid = pid_t(number);
        if (key == "uid") state.uid = uid_t(number);
        if (key == "type") s.serviceType = n32;
        if (key == "state") s.currentState = n32;
        if (key == "accepted") s.controlsAccepted = n32;
        if (key == "exit") s.win32ExitCode = n32;
        if (key == "specific") s.serviceSpecificExitCode = n32;
        if (key == "checkpoint") s.checkPoint = n32;
        if (key == "waithint") s.waitHint = n32;
        if (key == "device-events") state.wantsDeviceEvents = number != 0;
    }
    if (!named) return std::nullopt;
    return state;
}

}  // namespace

std::optional<RunState> ReadRunState(std::u16string_view name) {
    return ParseRunState(StatusPath(name));
}

std::vector<RunState> ReadAllRunStates() {
    std::vector<RunState> states;
    std::error_code ec;
    // A services folder that cannot be opened gives an empty list; folders without a parsable
    // status are skipped.
    for (const auto& entry : fs::directory_iterator(ServicesFolder(), ec)) {
        if (auto state = ParseRunState(entry.path() / "status"))
            states.push_back(std::move(*state));
    }
    return states;
}

// Asks whether another open file description holds a lock on the whole lock file, without taking
// one (l_len zero covers the whole file). A missing file or a failed query counts as not alive.
bool DispatcherAlive(std::u16string_view name) {
    const fs::path path = LockPath(name);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_GETLK, &query) != 0) return false;
    return query.l_type != F_UNLCK;
}

// Opens or creates the lock file and tries a non-blocking write lock on the whole file; it returns
// an empty UniqueFd when another holder has it. Being an OFD lock, it lasts while the returned
// descriptor stays open and is not dropped when some other descriptor of the file closes.
UniqueFd TakeDispatcherLock(std::u16string_view name) {
    const fs::path path = LockPath(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) ThrowErrno(errno, "open service lock", path.string());
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return UniqueFd();
    return fd;
}

}  // namespace tarvos::platform::service_files
