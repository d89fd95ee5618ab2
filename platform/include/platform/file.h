#pragma once
// Files with Windows sharing rules, attributes and volume queries.
//
// Sharing is enforced between every File of this machine (all processes) through open-file-
// description locks: a File opened without sharing excludes every other File on the same file, one
// shared for reading admits only other readers that share reading too. Programs that do not go
// through this layer are not held back, as on any POSIX system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "platform/unique_fd.h"

namespace tarvos::platform {

enum class Access { kRead, kReadWrite };

// How File::OpenOwn opens a file of the process's own keeping (logs, stores, lists): one access
// word, then any of the others.
enum OwnOpen : uint32_t {
    kOwnRead = 0x0,
    kOwnWrite = 0x1,
    kOwnReadWrite = 0x2,
    kOwnCreate = 0x4,        // make it with the given mode when it is missing
    kOwnCreateNew = 0x8,     // make it; kErrorFileExists when the name exists
    kOwnAppend = 0x10,       // every write goes to the end, even with other writers
    kOwnNonBlocking = 0x20,  // a pipe planted under the name cannot hang the open or a read
};

// What the system keeps about a file: its kind, owner, permission bits, size and identity.
struct FileStatus {
    enum class Kind { kFile, kFolder, kLink, kSocket, kOther };
    Kind kind = Kind::kOther;
    uint32_t owner = 0;
    uint32_t mode = 0;  // the permission bits, e.g. 0600
    uint64_t size = 0;
    // Two names that show the same device and inode are the same file.
    uint64_t device = 0;
    uint64_t inode = 0;
    // When its content or its status (name, mode, owner) last changed, in ns since the epoch.
    int64_t changedNs = 0;
    bool SameFileAs(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};
enum class Creation { kOpenExisting, kCreateNew };

enum Share : uint32_t {
    kShareNone = 0,
    kShareRead = 1,
    kShareWrite = 2,
    kShareDelete = 4,
    kShareAll = 7,
};

class File {
public:
    File() = default;
    // Throws SystemError (kErrorFileNotFound, kErrorAccessDenied, kErrorFileExists,
    // kErrorSharingViolation, ...).
    static File Open(const std::filesystem::path& path, Access access, uint32_t share,
                     Creation creation = Creation::kOpenExisting);

    // Opens by descriptor without Windows sharing and never through a symbolic link at the last
    // name (kErrorCantResolveFilename); a new file gets `mode` less the process's umask. Throws
    // SystemError like Open.
    static File OpenOwn(const std::filesystem::path& path, uint32_t how, uint32_t mode = 0600);

    // Moving hands the descriptor, and with it the sharing it holds, to the new File. Destroying
    // or assigning over an open File closes it without a word: a caller that must know that its
    // writes arrived calls SyncData, then Close.
    File(File&&) noexcept = default;
    File& operator=(File&&) noexcept = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() = default;

    bool IsOpen() const { return fd_.valid(); }
    // Closes the file and gives up its sharing; false when the close reported an error (a late
    // write error of some file systems). The File is closed either way.
    bool Close() { return fd_.Close(); }

    // Reads up to buffer.size() bytes at the current position; fewer only at the end of the file.
    // Throws SystemError on a failing read.
    size_t Read(std::span<std::byte> buffer);
    // Writes all bytes or throws SystemError (kErrorDiskFull when the volume is full).
    void Write(std::span<const std::byte> data);
    // Positioned forms that leave the current position alone.
    size_t ReadAt(uint64_t offset, std::span<std::byte> buffer);
    void WriteAt(uint64_t offset, std::span<const std::byte> data);

    void Seek(uint64_t offset);
    uint64_t SeekToEnd();
    uint64_t Position() const;
    uint64_t Size() const;
    // Makes the file's data durable before it is published.
    void SyncData();
    // Throws SystemError when the descriptor cannot be asked.
    FileStatus Status() const;
    // Sets the permission bits exactly, whatever the umask took from a new file's mode.
    void SetMode(uint32_t mode);
    int NativeHandle() const { return fd_.get(); }

private:
    explicit File(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Windows file attribute bits that the machine keeps.
enum FileAttribute : uint32_t {
    kAttrReadOnly = 0x1,
    kAttrHidden = 0x2,
    kAttrSystem = 0x4,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
};

// The attribute word of a file or folder, nullopt when it does not exist. Without a stored word a
// file is normal, or read-only when its owner cannot write it.
std::optional<uint32_t> GetFileAttributes(const std::filesystem::path& path);
// Stores the word; read-only also clears the write bits, and clearing it gives the owner write
// access back. Returns false with the Win32 error in *error when the file cannot be changed.
bool SetFileAttributes(const std::filesystem::path& path, uint32_t attributes,
                       uint32_t* error = nullptr);

// Bytes free to the calling user on the volume that holds the path (or its nearest existing
// folder).
std::optional<uint64_t> FreeBytesAvailable(const std::filesystem::path& path);

bool FileExists(const std::filesystem::path& path);
// The status of the file a name stands for, or of a symbolic link itself when `followLinks` is
// false; nullopt when there is no such name. Throws SystemError when it cannot be asked.
std::optional<FileStatus> StatusOf(const std::filesystem::path& path, bool followLinks = true);
// Makes a folder with the mode (less the umask); false when the name exists already, as anything.
// Throws SystemError.
bool MakeFolder(const std::filesystem::path& folder, uint32_t mode);
// Sets the permission bits of a file or folder; throws SystemError.
void SetFileMode(const std::filesystem::path& path, uint32_t mode);

// An exclusive lock on a whole file or folder between processes (and between the open files of
// one process), waited for and held until it goes. Locks of this kind are advisory: they hold
// back only those that take them too.
class WholeFileLock {
public:
    // Locks an open file; the File must outlive the lock.
    explicit WholeFileLock(const File& file);
    // Opens the folder (or file) for the lock and keeps it open while it is held.
    explicit WholeFileLock(const std::filesystem::path& path);
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;
    ~WholeFileLock();

private:
    void Take(const std::string& name);
    UniqueFd owned_;
    int fd_ = -1;
};
// Removes a file, read-only or not; true when it is gone.
bool DeleteFile(const std::filesystem::path& path);

}  // namespace tarvos::platform
