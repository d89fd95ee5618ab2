// An object is a file "objects/<scope>/<encoded name>.kobj" under the machine root, mapped shared
// by every process that opens it; its record's futex words are keyed by the file, so they work
// across processes.
//
// A new object is made under a temporary name, filled in, and then renamed into place without
// replacing anything, so no process ever sees a half-made record and of two racing creators one
// wins and the other opens the winner's object.
//
// Every open handle holds a shared flock on the file. The closer that can turn its lock exclusive
// is the last one and removes the name while it holds that lock; an opener takes its shared lock
// and then checks that the file still has its name, and starts over when it does not.
//
// "objects" and the scope folders are shared by every account (sticky and world-writable, as
// instance markers keep them), so every step below them refuses symbolic links and anything but a
// regular file.

#include "kernel_objects_store.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "guarded_mapping.h"
#include "named_object_folders.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform::kernel_objects {
namespace {

constexpr std::string_view kFileEnding = ".kobj";
constexpr char kHex[] = "0123456789abcdef";

void LockShared(int fd, const std::string& shown) {
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) ThrowErrno(errno, "lock kernel object", shown);
    }
}

void* MapRecord(int fd, const std::string& shown) {
    return MapGuarded(fd, kRecordSize, shown.c_str());
}

// Wraps an open, locked object file into a handle; the handle owns file and mapping from here on.
ObjectHandle MakeHandle(UniqueFd file, const UniqueFd& folder, const std::string& fileName,
                        bool existed) {
    void* record = MapRecord(file.get(), fileName);
    UniqueFd folderCopy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folderCopy.valid()) {
        const int err = errno;
        UnmapGuarded(record, kRecordSize);
        ThrowErrno(err, "open folder of", fileName);
    }
    return ObjectHandle(file.release(), folderCopy.release(), fileName, record, existed);
}

void CheckKind(const ObjectHandle& handle, ObjectKind kind, const std::string& shown) {
    const ObjectRecord& record = RecordOf(handle);
    if (record.magic != kRecordMagic || record.kind != uint32_t(kind)) {
        throw SystemError(kErrorInvalidHandle, "kernel object of another kind: " + shown);
    }
}

// Opens the existing object file; nullopt when there is none, or when its last handle removed it
// while we opened it (the caller starts over).
std::optional<ObjectHandle> OpenExistingAt(const UniqueFd& folder, const std::string& fileName,
                                           ObjectKind kind) {
    // O_NONBLOCK keeps a planted FIFO from hanging the open; only a regular file is taken.
    UniqueFd file(
        ::openat(folder.get(), fileName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno(errno, "open kernel object", fileName);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) ThrowErrno(errno, "open kernel object", fileName);
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) < kRecordSize) {
        throw SystemError(kErrorAccessDenied, "not a kernel object: " + fileName);
    }
    LockShared(file.get(), fileName);
    if (::fstat(file.get(), &st) != 0) ThrowErrno(errno, "open kernel object", fileName);
    if (st.st_nlink == 0) return std::nullopt;
    ObjectHandle handle = MakeHandle(std::move(file), folder, fileName, true);
    CheckKind(handle, kind, fileName);
    return handle;
}

std::string TemporaryName() {
    std::array<unsigned char, 8> random{};
    if (::RAND_bytes(random.data(), int(random.size())) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "no random bytes for a kernel object");
    }
    std::string name = ".new-";
    for (unsigned char b : random) {
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    return name;
}

// Removes a temporary file when the publication did not happen.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~TemporaryFile() {
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Published() { name_.clear(); }

private:
    int folder_;
    std::string name_;
};

// Makes the object under a temporary name and renames it into place; nullopt when another
// process got the name first.
std::optional<ObjectHandle> CreateNewAt(const UniqueFd& folder, const std::string& fileName,
                                        const ObjectSecurity& security, size_t fileSize,
                                        const std::function<void(ObjectRecord&)>& initialize) {
    const mode_t mode =
        security.sharing == ObjectSharing::kEveryAccount && !security.hasOwner ? 0666 : 0600;
    const std::string temporary = TemporaryName();
    UniqueFd file(::openat(folder.get(), temporary.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) ThrowErrno(errno, "create kernel object", fileName);
    TemporaryFile cleanup(folder.get(), temporary);
    // The umask may have taken bits away.
    if (::fchmod(file.get(), mode) != 0) ThrowErrno(errno, "create kernel object", fileName);
    if (security.hasOwner && security.owner != ::geteuid() &&
        ::fchown(file.get(), security.owner, gid_t(-1)) != 0) {
        ThrowErrno(errno, "give kernel object to its account", fileName);
    }
    if (::ftruncate(file.get(), off_t(fileSize)) != 0) {
        ThrowErrno(errno, "size kernel object", fileName);
    }
    LockShared(file.get(), fileName);
    ObjectHandle handle = MakeHandle(std::move(file), folder, fileName, false);
    ObjectRecord& record = RecordOf(handle);
    initialize(record);
    record.magic = kRecordMagic;
    RememberRecord(handle.record());
    if (::renameat2(folder.get(), temporary.c_str(), folder.get(), fileName.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return std::nullopt;
        ThrowErrno(errno, "create kernel object", fileName);
    }
    cleanup.Published();
    return handle;
}

// An object without a name: memory of this process alone (and of children it hands the handle
// to), gone with its last handle.
ObjectHandle CreateUnnamed(size_t fileSize, const std::function<void(ObjectRecord&)>& initialize) {
    UniqueFd file(::memfd_create("kernel-object", MFD_CLOEXEC));
    if (!file.valid()) ThrowErrno(errno, "create", "unnamed kernel object");
    if (::ftruncate(file.get(), off_t(fileSize)) != 0) {
        ThrowErrno(errno, "size", "unnamed kernel object");
    }
    void* record = MapRecord(file.get(), "unnamed kernel object");
    ObjectHandle handle(file.release(), -1, std::string(), record, false);
    ObjectRecord& fields = RecordOf(handle);
    initialize(fields);
    fields.magic = kRecordMagic;
    RememberRecord(handle.record());
    return handle;
}

// In a session's folder, an object that another account than root or the caller made is never
// taken for the caller's own: it could be an event set ahead or a mutex held to keep a program
// from running.
void RefuseUntrusted(const detail::NamedObjectLocation& location, const ObjectHandle& handle) {
    if (!detail::IsTrustedObjectFile(location, handle.file())) {
        throw SystemError(kErrorAccessDenied,
                          "kernel object made by another account: " + location.fileName);
    }
}

bool OthersMayWrite(const ObjectHandle& handle, const std::string& shown) {
    struct stat st {};
    if (::fstat(handle.file(), &st) != 0) ThrowErrno(errno, "look at kernel object", shown);
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

ObjectHandle CreateOrOpenObject(const std::u16string& name, ObjectKind kind,
                                const ObjectSecurity& security, size_t fileSize,
                                const std::function<void(ObjectRecord&)>& initialize) {
    if (name.empty()) return CreateUnnamed(fileSize, initialize);
    const auto location = detail::LocateNamedObject(name, kFileEnding, "kernel object");
    const UniqueFd folder = detail::OpenScopeFolder(location, true);
    for (;;) {
        if (auto existing = OpenExistingAt(folder, location.fileName, kind)) {
            RefuseUntrusted(location, *existing);
            // An owner-only object of the session is not one that others may change.
            if (detail::IsSessionScope(location) && security.sharing == ObjectSharing::kOwnerOnly &&
                OthersMayWrite(*existing, location.fileName)) {
                throw SystemError(kErrorAccessDenied,
                                  "kernel object open to every account: " + location.fileName);
            }
            // An object made for an account must not be one that a third account planted.
            const uid_t madeBy = existing->OwnerAccountId();
            if (security.hasOwner && madeBy != security.owner && madeBy != ::geteuid()) {
                throw SystemError(kErrorAccessDenied,
                                  "kernel object made by another account: " + location.fileName);
            }
            return std::move(*existing);
        }
        if (auto created = CreateNewAt(folder, location.fileName, security, fileSize, initialize)) {
            return std::move(*created);
        }
    }
}

ObjectHandle OpenObject(const std::u16string& name, ObjectKind kind) {
    const auto location = detail::LocateNamedObject(name, kFileEnding, "kernel object");
    const UniqueFd folder = detail::OpenScopeFolder(location, false);
    const auto missing = [&] {
        return SystemError(kErrorFileNotFound, "no kernel object " + location.fileName);
    };
    if (!folder.valid()) throw missing();
    for (;;) {
        if (auto existing = OpenExistingAt(folder, location.fileName, kind)) {
            RefuseUntrusted(location, *existing);
            return std::move(*existing);
        }
        // Gone for good, or removed by its last handle just now: look once more.
        struct stat st {};
        if (::fstatat(folder.get(), location.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            throw missing();
        }
    }
}

}  // namespace tarvos::platform::kernel_objects

namespace tarvos::platform {

ObjectHandle::~ObjectHandle() {
    Close();
}

uid_t ObjectHandle::OwnerAccountId() const {
    struct stat st {};
    if (::fstat(file_, &st) != 0) ThrowErrno(errno, "look at kernel object", fileName_);
    return st.st_uid;
}

ObjectHandle::ObjectHandle(ObjectHandle&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      fileName_(std::move(other.fileName_)),
      record_(std::exchange(other.record_, nullptr)),
      existed_(other.existed_) {}

ObjectHandle& ObjectHandle::operator=(ObjectHandle&& other) noexcept {
    if (this != &other) {
        Close();
        file_ = std::exchange(other.file_, -1);
        folder_ = std::exchange(other.folder_, -1);
        fileName_ = std::move(other.fileName_);
        record_ = std::exchange(other.record_, nullptr);
        existed_ = other.existed_;
    }
    return *this;
}

bool ObjectHandle::Mend() const {
    return record_ != nullptr && kernel_objects::MendGuarded(record_);
}

bool ObjectHandle::StillNamed() const {
    if (file_ < 0 || folder_ < 0) return false;
    struct stat mine {};
    struct stat named {};
    return ::fstat(file_, &mine) == 0 &&
           ::fstatat(folder_, fileName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
}

void ObjectHandle::Close() noexcept {
    if (record_ != nullptr) kernel_objects::UnmapGuarded(record_, kernel_objects::kRecordSize);
    record_ = nullptr;
    if (file_ >= 0) {
        // The last handle removes the name, but only while it is still this file's.
        if (folder_ >= 0 && ::flock(file_, LOCK_EX | LOCK_NB) == 0 && StillNamed()) {
            ::unlinkat(folder_, fileName_.c_str(), 0);
        }
        ::close(file_);
    }
    file_ = -1;
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace tarvos::platform
