/*
 * Creates, checks and opens image files on the host: a header followed by whole sectors of data.
 * Creation builds the header first, then writes it into a new owner-only, preallocated file, and
 * removes that file if any later step fails. Serving opens the file through a handle that opens
 * nothing, checks its type, owner and path, then reopens that same file for reading and writing.
 * For other accounts, every refusal looks the same. Header reads check the header's form before
 * OpenImage tries the auth key, and each failure comes out as a DiskError code.
 */
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "disk_error.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "unique_fd.h"
#include "xts_sectors.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Maps an errno value onto the platform error code callers report; any errno not listed becomes a
// general failure.
uint32_t ErrnoCode(int err) {
    switch (err) {
        case ENOENT:
            return platform::kErrorFileNotFound;
        case ENOTDIR:
            return platform::kErrorPathNotFound;
        case EACCES:
        case EPERM:
            return platform::kErrorAccessDenied;
        case EEXIST:
            return platform::kErrorFileExists;
        case ENOSPC:
            return platform::kErrorDiskFull;
        default:
            return kErrorGeneralFailure;
    }
}

// Takes the error number as an argument rather than reading errno, so the posix_fallocate result,
// which is returned and not stored in errno, goes through the same path.
[[noreturn]] void ThrowErrno(int err, const std::string& what) {
    throw DiskError(ErrnoCode(err), what + ": " + std::strerror(err));
}

}  // namespace

fs::path ImageHostPath(const char* ansiPath) {
    // Checked before conversion, so a null or empty argument never reaches the path conversion.
    if (ansiPath == nullptr || *ansiPath == '\0') {
        throw DiskError(platform::kErrorInvalidParameter, "no image path");
    }
    return platform::ToHostPath(platform::AnsiToWide(ansiPath));
}

AuthKey CheckedAuthKey(const uint8_t* key, int32_t keyLength) {
    // The length is compared as a signed number, so a negative length is refused like any other
    // wrong size.
    if (key == nullptr || keyLength != int32_t(kAuthKeySize)) {
        throw DiskError(platform::kErrorInvalidParameter, "the auth key must be 16 bytes");
    }
    return AuthKey(key, kAuthKeySize);
}

DataKey CreateImageFile(const fs::path& image, uint64_t imageSize, AuthKey authKey) {
    // The part after the header must be a whole number of sectors: header size plus two sectors
    // passes, while the header alone or the header plus half a sector is refused.
    if (imageSize <= kCofferHeaderSize || (imageSize - kCofferHeaderSize) % kSectorSize != 0) {
        throw DiskError(platform::kErrorInvalidParameter, "unusable image size");
    }
    // Built before the file exists, so a failure here leaves nothing on disk.
    NewHeader header = CreateHeader(imageSize, authKey, u"");
    // O_EXCL refuses an existing file, so the cleanup below only ever removes a file this call
    // made; mode 0600 keeps it to the owner.
    UniqueFd file(::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) ThrowErrno(errno, "cannot create the image " + image.string());
    try {
        // Reserves every byte up front, so a file system without room fails now rather than in
        // later writes to the data area.
        const int err = ::posix_fallocate(file.get(), 0, off_t(imageSize));
        if (err != 0) ThrowErrno(err, "cannot preallocate the image");
        if (::pwrite(file.get(), header.bytes.data(), header.bytes.size(), 0) !=
            ssize_t(header.bytes.size())) {
            ThrowErrno(errno, "cannot write the image header");
        }
        // The header must be on disk before the data key is handed back for use.
        if (::fsync(file.get()) != 0) ThrowErrno(errno, "cannot flush the image");
    } catch (...) {
        // The descriptor is closed before the name is removed, and the caught exception is
        // rethrown unchanged.
        file.Reset();
        ::unlink(image.c_str());
        throw;
    }
    return header.dataKey;
}

fs::path OpenedImage::SelfPath() const {
    return fs::path("/proc/self/fd") / std::to_string(file.get());
}

namespace {

OpenedImage OpenCheckedImage(const fs::path& image, std::optional<uid_t> account) {
    std::error_code ec;
    OpenedImage opened;
    // canonical resolves every link and "..", so the later comparison is against the real
    // location; a path that resolves to nothing is reported as file not found.
    opened.path = fs::canonical(image, ec);
    if (ec) throw DiskError(platform::kErrorFileNotFound, "no image " + image.string());
    // A handle that opens nothing: a device or a pipe named here sees no open, and no read or
    // write can block on it, until it has shown to be a regular file of the right owner.
    const UniqueFd handle(::open(opened.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // O_NOFOLLOW refuses a link as the last component; canonical already resolved links, so one
    // found there means the path changed.
    if (!handle.valid()) ThrowErrno(errno, "cannot find the image " + opened.path.string());
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0) ThrowErrno(errno, "cannot inspect the image");
    if (!S_ISREG(info.st_mode)) {
        throw DiskError(platform::kErrorAccessDenied, "the image is no regular file");
    }
    // With no account, or account 0, the owner check is skipped; any other account must own the
    // file.
    if (account && *account != 0 && info.st_uid != *account) {
        throw DiskError(platform::kErrorAccessDenied, "the image belongs to another account");
    }
    // A folder of the path replaced by a link between resolving and opening shows here.
    const fs::path handlePath = fs::path("/proc/self/fd") / std::to_string(handle.get());
    // The kernel's link for the descriptor names the file actually opened, and it must equal the
    // canonical path; a failed lookup is refused too.
    if (fs::read_symlink(handlePath, ec) != opened.path || ec) {
        throw DiskError(platform::kErrorAccessDenied, "the image path changed while opening");
    }
    // Reopened through the handle: the very file checked, whatever the path names by now.
    opened.file = UniqueFd(::open(handlePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!opened.file.valid()) ThrowErrno(errno, "cannot open the image " + opened.path.string());
    // The owner comes from the same fstat that passed the checks above.
    opened.owner = info.st_uid;
    return opened;
}

}  // namespace

OpenedImage OpenImageForServing(const fs::path& image, std::optional<uid_t> account) {
    // Without an account, or for account 0, errors keep their own codes; otherwise every DiskError
    // from the checks becomes one access-denied answer.
    if (!account || *account == 0) return OpenCheckedImage(image, account);
    try {
        return OpenCheckedImage(image, account);
    } catch (const DiskError&) {
        // One answer for a path that names nothing and one the account may not use, so that
        // asking tells it nothing about files it cannot see.
        throw DiskError(platform::kErrorAccessDenied, "no image of the account at that path");
    }
}

HeaderBytes ReadImageHeader(const fs::path& image) {
    UniqueFd file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) ThrowErrno(errno, "cannot open the image " + image.string());
    HeaderBytes bytes{};
    size_t have = 0;
    // Loops because pread may return fewer bytes than asked: EINTR retries, and zero bytes means
    // the file ended inside the header.
    while (have < bytes.size()) {
        const ssize_t got =
            ::pread(file.get(), bytes.data() + have, bytes.size() - have, off_t(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw DiskError(platform::kErrorReadFault, "cannot read the image header");
        if (got == 0) throw DiskError(kErrorDiskCorrupt, "the image is shorter than its header");
        have += size_t(got);
    }
    try {
        // Only the header's form is checked here; the parsed result is dropped and the raw bytes
        // are returned.
        ReadHeaderInfo(bytes);
    } catch (const HeaderError&) {
        throw DiskError(kErrorDiskCorrupt, "the image header is damaged or unknown");
    }
    return bytes;
}

DataKey OpenImage(const fs::path& image, AuthKey authKey) {
    // A file that cannot be read, or whose header is malformed, fails here before the key is
    // tried.
    const HeaderBytes bytes = ReadImageHeader(image);
    try {
        return OpenHeader(bytes, authKey);
    } catch (const HeaderError& error) {
        // Only a wrong key is told apart; every other header fault is reported as corruption.
        if (error.fault() == HeaderFault::kWrongAuthKey) {
            throw DiskError(kErrorInvalidPassword, "the key does not open the image");
        }
        throw DiskError(kErrorDiskCorrupt, "the image header is damaged or unknown");
    }
}

}  // namespace tarvos::vdisk
