/*
 * Writes a file under a hidden random name in the destination's folder and then renames it into
 * place, so the destination has either its old content or the whole new content. StagedFile
 * creates the staging file when constructed, the caller writes through file(), and Publish syncs,
 * closes, renames and syncs the folder. A failed step, or destruction without Publish, deletes the
 * staging file. StagingFolder is a private hidden folder whose files are moved out one by one and
 * whose remains go with it, and IsStagingName recognises both kinds of name.
 */
#include "platform/staged_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingMark = ".partial-";
constexpr size_t kSuffixLength = 8;

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[kSuffixLength];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "no random bytes for a staging name");
    }
    std::string out;
    for (unsigned char b : bytes)
        out.push_back(kDigits[b % 36]);
    return out;
}

// Renames without ever replacing a file of that name.
void RenameNoReplace(const fs::path& from, const fs::path& to) {
    // EINVAL or ENOSYS means the flag or the call is unsupported here; any other error, including
    // EEXIST for a taken name, is thrown.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno, "rename to", to.string());
    // File systems without the flag: a hard link fails the same way when the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, "link to", to.string());
    ::unlink(from.c_str());
}

// Makes a rename in the folder durable.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "open folder", folder.string());
    const UniqueFd owned(fd);
    if (::fsync(fd) != 0) ThrowErrno(errno, "sync folder", folder.string());
}

fs::path ParentOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

File CreateStaging(const fs::path& staging, const StagingOptions& options) {
    if (!options.mode) {
        return File::Open(staging, Access::kReadWrite, kShareNone, Creation::kCreateNew);
    }
    // With a mode the file is created through OpenOwn and the mode is then set explicitly; if that
    // fails, the new file is deleted before the error propagates.
    File file = File::OpenOwn(staging, kOwnReadWrite | kOwnCreateNew, *options.mode);
    try {
        file.SetMode(*options.mode);
    } catch (...) {
        DeleteFile(staging);
        throw;
    }
    return file;
}

}  // namespace

StagedFile::StagedFile(const fs::path& destination, const StagingOptions& options)
    : destination_(destination), replace_(options.replace) {
    // A taken name fails before anything is created; Publish still refuses to replace, because the
    // name may appear in the meantime.
    if (!replace_ && FileExists(destination_)) {
        throw SystemError(kErrorFileExists, "exists: " + destination_.string());
    }
    const fs::path folder = ParentOf(destination_);
    std::string prefix(".");
    prefix += destination_.filename().string();
    prefix += kStagingMark;
    // For out.txt the name is ".out.txt.partial-" plus eight random characters, in the same folder
    // so the final rename stays on one file system. Only a name clash retries, with a fresh
    // suffix, for at most ten tries in all.
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix;
        name += RandomSuffix();
        staging_ = folder / name;
        try {
            file_ = CreateStaging(staging_, options);
            return;
        } catch (const SystemError& e) {
            if (e.code() != kErrorFileExists || attempt > 8) throw;
        }
    }
}

StagedFile::~StagedFile() {
    if (!done_) Discard();
}

// Data reaches the disk before the close and the rename, so the name never points at unwritten
// content; the folder sync afterwards makes the rename itself durable. If SyncData throws, done_
// stays false and the destructor discards.
void StagedFile::Publish() {
    file_.SyncData();
    try {
        // A close that reports an error leaves the data in doubt, so the file is not published.
        if (!file_.Close()) ThrowErrno(errno, "close", staging_.string());
        if (replace_) {
            if (::rename(staging_.c_str(), destination_.c_str()) != 0) {
                ThrowErrno(errno, "rename to", destination_.string());
            }
        } else {
            RenameNoReplace(staging_, destination_);
        }
        SyncFolder(ParentOf(destination_));
    } catch (...) {
        // Any later failure deletes the staging file, and Discard sets done_, so the destructor
        // does nothing more.
        Discard();
        throw;
    }
    done_ = true;
}

void StagedFile::Discard() {
    file_.Close();
    DeleteFile(staging_);
    done_ = true;
}

}  // namespace tarvos::platform

namespace tarvos::platform {

StagingFolder::StagingFolder(const fs::path& parent) {
    for (int attempt = 0;; ++attempt) {
        // A ".partial-" folder with a random suffix directly under parent, with mode 0700 so only
        // the owner can enter it; an existing name retries with a new suffix, up to ten tries.
        path_ = parent / (std::string(kStagingMark) + RandomSuffix());
        if (::mkdir(path_.c_str(), 0700) == 0) return;
        if (errno != EEXIST || attempt > 8) ThrowErrno(errno, "create folder", path_.string());
    }
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void StagingFolder::Publish(const fs::path& file, const fs::path& destination) {
    {
        // A read-only file (CipherCore marks its output so) is still opened for syncing.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) ThrowErrno(errno, "open", file.string());
        const UniqueFd owned(fd);
        if (::fsync(fd) != 0) ThrowErrno(errno, "sync", file.string());
    }
    // The order matches StagedFile::Publish: the file is synced before the move and the folder
    // after it, and an existing destination makes the move fail instead of being overwritten.
    RenameNoReplace(file, destination);
    SyncFolder(ParentOf(destination));
}

// Both ".report.txt.partial-a1b2c3d4" and a folder name ".partial-a1b2c3d4" match: they start with
// '.' and end with the mark plus eight characters from 0-9a-z. "report.partial-a1b2c3d4" and
// "x.partial-A1B2C3D4" do not.
bool IsStagingName(const fs::path& name) {
    const std::string text = name.filename().string();
    const size_t tail = kStagingMark.size() + kSuffixLength;
    if (text.size() < tail || text.front() != '.') return false;
    const std::string_view end = std::string_view(text).substr(text.size() - tail);
    if (!end.starts_with(kStagingMark)) return false;
    return std::all_of(end.begin() + kStagingMark.size(), end.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

void WriteUtf16LineFile(const std::filesystem::path& destination,
                        std::span<const std::u16string> lines) {
    // Each UTF-16 unit is written low byte first, and every line, including the last, ends with a
    // two-byte newline: u"A" becomes 41 00 0A 00. No byte-order mark or carriage return is added.
    std::vector<std::byte> bytes;
    for (const std::u16string& line : lines) {
        for (const char16_t c : line) {
            bytes.push_back(std::byte(c & 0xFF));
            bytes.push_back(std::byte(c >> 8));
        }
        bytes.push_back(std::byte{'\n'});
        bytes.push_back(std::byte{0});
    }
    StagingOptions options;
    options.replace = true;
    StagedFile staged(destination, options);
    staged.file().Write(bytes);
    staged.Publish();
}

}  // namespace tarvos::platform
