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
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "unique_fd.h"

namespace tarvos::platform::kernel_objects {
namespace {

constexpr mode_t kSharedFolderMode = 01777;
constexpr std::string_view kFileEnding = ".kobj";
// Longer encoded names are shortened to a prefix and a digest of the whole name, well below the
// file system's limit on a name.
constexpr size_t kMaxEncodedName = 160;
constexpr size_t kKeptPrefix = 96;
constexpr char kHex[] = "0123456789abcdef";

struct ObjectLocation {
    std::string scope;     // "Global" or "Session<N>"
    std::string fileName;  // "<encoded name>.kobj"
};

bool IsPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string HexDigest(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Every byte outside [A-Za-z0-9._-] becomes %XX, so no name holds a separator and, with the
// ".kobj" ending, none is "." or "..". Names differing only in case stay different, as Windows
// object names do.
std::string EncodeName(std::u16string_view name) {
    const std::string utf8 = WideToUtf8(name);
    std::string encoded;
    for (unsigned char c : utf8) {
        if (IsPlain(c)) {
            encoded.push_back(char(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        // Cut before a partial %XX; '~' never appears in an encoded name, so a shortened name
        // cannot equal a short one.
        size_t keep = kKeptPrefix;
        if (encoded[keep - 1] == '%')
            keep -= 1;
        else if (encoded[keep - 2] == '%')
            keep -= 2;
        encoded = encoded.substr(0, keep) + "~" + HexDigest(utf8);
    }
    return encoded + std::string(kFileEnding);
}

ObjectLocation LocationOf(std::u16string_view name) {
    constexpr std::u16string_view kGlobal = u"Global\\";
    constexpr std::u16string_view kLocal = u"Local\\";
    ObjectLocation location;
    if (name.starts_with(kGlobal)) {
        name.remove_prefix(kGlobal.size());
        location.scope = "Global";
    } else {
        if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
        location.scope = "Session" + std::to_string(CurrentSessionId());
    }
    if (name.empty()) throw SystemError(kErrorInvalidName, "kernel object without a name");
    location.fileName = EncodeName(name);
    return location;
}

// Folders are opened as paths only: an account must be able to pass through the machine root
// without being able to list it.
UniqueFd OpenFolderAt(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd OpenSharedFolderAt(int parent, const std::string& name, const std::string& shown) {
    if (::mkdirat(parent, name.c_str(), kSharedFolderMode) == 0) {
        // The process's umask took bits away; the folder is new and ours, so put them back.
        ::fchmodat(parent, name.c_str(), kSharedFolderMode, 0);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "create folder", shown);
    }
    UniqueFd folder = OpenFolderAt(parent, name);
    if (!folder.valid()) ThrowErrno(errno, "open folder", shown);
    return folder;
}

UniqueFd OpenRoot() {
    const auto root = MachineRoot();
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) ThrowErrno(errno, "open machine root", root.string());
    return fd;
}

// The scope folder of an object; an invalid descriptor when it is missing and create is false.
UniqueFd OpenScopeFolder(const ObjectLocation& location, bool create) {
    const UniqueFd root = OpenRoot();
    if (create) {
        const UniqueFd objects = OpenSharedFolderAt(root.get(), "objects", "objects");
        return OpenSharedFolderAt(objects.get(), location.scope, "objects/" + location.scope);
    }
    const UniqueFd objects = OpenFolderAt(root.get(), "objects");
    if (!objects.valid()) {
        if (errno == ENOENT) return UniqueFd();
        ThrowErrno(errno, "open folder", "objects");
    }
    UniqueFd scope = OpenFolderAt(objects.get(), location.scope);
    if (!scope.valid() && errno != ENOENT) {
        ThrowErrno(errno, "open folder", "objects/" + location.scope);
    }
    return scope;
}

void LockShared(int fd, const std::string& shown) {
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) ThrowErrno(errno, "lock kernel object", shown);
    }
}

void* MapRecord(int fd, const std::string& shown) {
    void* mapping = ::mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) ThrowErrno(errno, "map kernel object", shown);
    return mapping;
}

// Wraps an open, locked object file into a handle; the handle owns file and mapping from here on.
ObjectHandle MakeHandle(UniqueFd file, const UniqueFd& folder, const std::string& fileName,
                        bool existed) {
    void* record = MapRecord(file.get(), fileName);
    UniqueFd folderCopy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folderCopy.valid()) {
        const int err = errno;
        ::munmap(record, kRecordSize);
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
                                        ObjectSharing sharing, size_t fileSize,
                                        const std::function<void(ObjectRecord&)>& initialize) {
    const mode_t mode = sharing == ObjectSharing::kEveryAccount ? 0666 : 0600;
    const std::string temporary = TemporaryName();
    UniqueFd file(::openat(folder.get(), temporary.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) ThrowErrno(errno, "create kernel object", fileName);
    TemporaryFile cleanup(folder.get(), temporary);
    // The umask may have taken bits away.
    if (::fchmod(file.get(), mode) != 0) ThrowErrno(errno, "create kernel object", fileName);
    if (::ftruncate(file.get(), off_t(fileSize)) != 0) {
        ThrowErrno(errno, "size kernel object", fileName);
    }
    LockShared(file.get(), fileName);
    ObjectHandle handle = MakeHandle(std::move(file), folder, fileName, false);
    ObjectRecord& record = RecordOf(handle);
    initialize(record);
    record.magic = kRecordMagic;
    if (::renameat2(folder.get(), temporary.c_str(), folder.get(), fileName.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return std::nullopt;
        ThrowErrno(errno, "create kernel object", fileName);
    }
    cleanup.Published();
    return handle;
}

}  // namespace

ObjectHandle CreateOrOpenObject(const std::u16string& name, ObjectKind kind, ObjectSharing sharing,
                                size_t fileSize,
                                const std::function<void(ObjectRecord&)>& initialize) {
    const ObjectLocation location = LocationOf(name);
    const UniqueFd folder = OpenScopeFolder(location, true);
    for (;;) {
        if (auto existing = OpenExistingAt(folder, location.fileName, kind)) {
            return std::move(*existing);
        }
        if (auto created = CreateNewAt(folder, location.fileName, sharing, fileSize, initialize)) {
            return std::move(*created);
        }
    }
}

ObjectHandle OpenObject(const std::u16string& name, ObjectKind kind) {
    const ObjectLocation location = LocationOf(name);
    const UniqueFd folder = OpenScopeFolder(location, false);
    const auto missing = [&] {
        return SystemError(kErrorFileNotFound, "no kernel object " + location.fileName);
    };
    if (!folder.valid()) throw missing();
    for (;;) {
        if (auto existing = OpenExistingAt(folder, location.fileName, kind)) {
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

void ObjectHandle::Close() noexcept {
    if (record_ != nullptr) ::munmap(record_, kernel_objects::kRecordSize);
    record_ = nullptr;
    if (file_ >= 0) {
        // The last handle removes the name, but only while it is still this file's.
        if (folder_ >= 0 && ::flock(file_, LOCK_EX | LOCK_NB) == 0) {
            struct stat mine {};
            struct stat named {};
            if (::fstat(file_, &mine) == 0 &&
                ::fstatat(folder_, fileName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
                ::unlinkat(folder_, fileName_.c_str(), 0);
            }
        }
        ::close(file_);
    }
    file_ = -1;
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace tarvos::platform
