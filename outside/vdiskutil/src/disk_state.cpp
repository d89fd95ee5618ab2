/*
 * Keeps each disk's record as a small text file under the machine's disk folder, together with the
 * machine-wide lock that orders changes to those records. SaveDiskState writes every field as a
 * key=value line after a format marker into a ".new" file, syncs it and renames it over the old
 * record, so a reader sees either the whole old record or the whole new one. LoadDiskState reads
 * the lines back in any order, unescaping values only once the marker has been seen, and treats a
 * record without an image as no record. DiskLock holds an exclusive flock on a lock file in the
 * same folder while its descriptor stays open.
 */
#include "disk_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include "disk_error.h"
#include "octal_escapes.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Files of this format escape their values; older ones hold them as they are (and no line feed).
constexpr const char* kFormatLine = "format=2";

// A value of any bytes on one line: the line ends become octal escapes.
std::string Field(std::string_view value) {
    // Only CR and LF are escaped, which is enough to keep each value on its own line; a path
    // holding a line feed is written with an octal escape in its place, and LoadDiskState turns it
    // back.
    return OctalEscape(value, "\r\n");
}

// Disk 0's record is "<root>/vdisk/0.state"; the number is not checked against kDiskCount here.
fs::path StateFile(int disk) {
    return DiskFolder() / (std::to_string(disk) + ".state");
}

// create_directories also succeeds when the folder already exists, so this can run before every
// write.
void MakeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        // A denied permission becomes access denied and any other failure a general failure; the
        // chmod below has its result ignored.
        throw DiskError(ec == std::errc::permission_denied ? platform::kErrorAccessDenied
                                                           : kErrorGeneralFailure,
                        "cannot make " + folder.string());
    }
    // Readable by every account, whatever the creator's umask.
    ::chmod(folder.c_str(), 0755);
}

}  // namespace

// Every process derives the same folder from the machine root, which is how all of them see the
// same disks.
fs::path DiskFolder() {
    return platform::MachineRoot() / "vdisk";
}

void EnsureDiskFolder() {
    MakeFolder(DiskFolder());
}

// Only the path is built; nothing is made on disk here.
fs::path DiskWorkFolder(int disk) {
    return DiskFolder() / std::to_string(disk);
}

// A missing or unreadable file gives nullopt, the same answer as a disk without media.
std::optional<DiskState> LoadDiskState(int disk) {
    std::ifstream in(StateFile(disk));
    if (!in) return std::nullopt;
    DiskState state;
    std::string line;
    // Values are taken raw until the format line is read; a format-2 file starts with it, so every
    // value after it is unescaped.
    bool escaped = false;
    while (std::getline(in, line)) {
        if (line == kFormatLine) {
            escaped = true;
            continue;
        }
        const auto eq = line.find('=');
        // Lines without '=' are skipped, as are unknown keys below; a repeated key keeps its last
        // value.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // The value is everything after the first '=', so a value may itself hold '='.
        const std::string value =
            escaped ? OctalUnescape(std::string_view(line).substr(eq + 1)) : line.substr(eq + 1);
        // The numeric fields go through stoul, stoi and stoull, which throw standard exceptions
        // rather than DiskError on text that is not a number.
        if (key == "image")
            state.image = value;
        else if (key == "owner")
            state.owner = uid_t(std::stoul(value));
        else if (key == "daemon_pid")
            state.daemonPid = std::stoi(value);
        else if (key == "daemon_start")
            state.daemonStartTime = std::stoull(value);
        else if (key == "fuse_mount")
            state.fuseMount = value;
        else if (key == "loop")
            state.loopDevice = value;
        else if (key == "mount_point")
            state.mountPoint = value;
        else if (key == "letter" && !value.empty())
            state.letter = char16_t(value[0]);
        else if (key == "label")
            state.label = value;
    }
    // The image is the one field a record must have; without it the disk counts as having no
    // media.
    if (state.image.empty()) return std::nullopt;
    return state;
}

// The folder is made first because the temporary file is created beside the target.
void SaveDiskState(int disk, const DiskState& state) {
    MakeFolder(DiskFolder());
    std::ostringstream text;
    // Every field is written each time, empty ones included; the letter is one byte, or empty when
    // it is 0, and numbers need no escaping.
    text << kFormatLine << "\n"
         << "image=" << Field(state.image.string()) << "\n"
         << "owner=" << state.owner << "\n"
         << "daemon_pid=" << state.daemonPid << "\n"
         << "daemon_start=" << state.daemonStartTime << "\n"
         << "fuse_mount=" << Field(state.fuseMount.string()) << "\n"
         << "loop=" << Field(state.loopDevice) << "\n"
         << "mount_point=" << Field(state.mountPoint.string()) << "\n"
         << "letter=" << (state.letter != 0 ? std::string(1, char(state.letter)) : "") << "\n"
         << "label=" << Field(state.label) << "\n";
    const fs::path target = StateFile(disk);
    const fs::path temporary = target.string() + ".new";
    {
        // O_TRUNC discards a ".new" file left behind by an earlier failed save.
        UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file.valid()) {
            throw DiskError(errno == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
                            "cannot write the disk state");
        }
        ::fchmod(file.get(), 0644);
        const std::string bytes = text.str();
        // A short write counts as a failure; the fsync makes the bytes durable before the rename
        // makes them visible under the record's name.
        if (::write(file.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::fsync(file.get()) != 0) {
            throw DiskError(kErrorGeneralFailure, "cannot write the disk state");
        }
    }
    // The rename replaces the record in one step, so a failure before this point leaves the old
    // record in place.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        throw DiskError(kErrorGeneralFailure, "cannot replace the disk state");
    }
}

// A record that is already gone counts as cleared.
void ClearDiskState(int disk) {
    if (::unlink(StateFile(disk).c_str()) != 0 && errno != ENOENT) {
        throw DiskError(errno == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
                        "cannot clear the disk state");
    }
}

// The folder is made first because the lock file lives in it.
DiskLock::DiskLock() {
    MakeFolder(DiskFolder());
    const fs::path lockFile = DiskFolder() / "lock";
    // Only the account that keeps the disks may open the lock: anyone who can open it can hold
    // it, and a holder stalls every disk step of every account. A lock file left readable by an
    // older version is narrowed here.
    file_ = UniqueFd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file_.valid()) {
        throw DiskError(errno == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
                        "cannot open the disk lock");
    }
    ::fchmod(file_.get(), 0600);
    // flock waits until no other holder remains; a signal interrupting the wait only restarts it.
    while (::flock(file_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw DiskError(kErrorGeneralFailure, "cannot take the disk lock");
    }
}

}  // namespace tarvos::vdisk
