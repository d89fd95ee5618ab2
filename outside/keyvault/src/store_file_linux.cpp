// The host's part of the key store: ownership and mode checks, the folder lock and the atomic
// replacement of the store file. The store is replaced as a whole (platform::StagedFile publishes
// only new names) and its temporary file is created with mode 0600 from the start, so it is never
// open to another account, not even empty.

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/unique_fd.h"
#include "store_file.h"
#include "store_format.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kGroupAndOthers = 0077;

using platform::UniqueFd;

std::string RandomHex() {
    std::array<uint8_t, 8> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) Fail(RIZU_E_CRYPTO);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

void WriteAll(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(RIZU_E_IO);
        done += size_t(n);
    }
}

void Publish(const fs::path& from, const fs::path& to, bool replaceExisting) {
    if (replaceExisting) {
        if (::rename(from.c_str(), to.c_str()) != 0) Fail(RIZU_E_IO);
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) Fail(RIZU_E_IO);
    // File systems without the flag: a hard link fails the same way when the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) Fail(RIZU_E_IO);
    ::unlink(from.c_str());
}

void SyncFolder(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new store is in place already; a folder that cannot be synced only weakens durability.
    if (fd.valid()) ::fsync(fd.get());
}

// Why a store that could not be opened is refused.
uint32_t OpenFailure(const fs::path& file, int err) {
    if (err == ELOOP) return RIZU_E_STORE_FOREIGN;
    struct stat st {};
    if (err == EACCES && ::lstat(file.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        return RIZU_E_STORE_FOREIGN;
    }
    return RIZU_E_IO;
}

}  // namespace

void CreatePrivateFolder(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) Fail(RIZU_E_IO);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(RIZU_E_IO);
}

FolderLock::FolderLock(const fs::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) Fail(RIZU_E_IO);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            Fail(RIZU_E_IO);
        }
    }
}

FolderLock::~FolderLock() {
    ::close(fd_);
}

std::optional<SecretBytes> ReadStoreFile(const fs::path& file) {
    // Non-blocking, so that a pipe planted under the store's name cannot hang the open.
    const UniqueFd fd(
        ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::nullopt;
        Fail(OpenFailure(file, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) Fail(RIZU_E_IO);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) Fail(RIZU_E_STORE_FOREIGN);
    if ((st.st_mode & kGroupAndOthers) != 0) Fail(RIZU_E_STORE_EXPOSED);
    if (uint64_t(st.st_size) > kMaxStoreSize) Fail(RIZU_E_STORE_DAMAGED);

    SecretBytes content(size_t(st.st_size));
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(RIZU_E_IO);
        if (n == 0) Fail(RIZU_E_STORE_DAMAGED);  // cut short while we read
        done += size_t(n);
    }
    return content;
}

void WriteStoreFile(const fs::path& file, std::span<const uint8_t> content, bool replaceExisting) {
    const fs::path staging =
        file.parent_path() / ("." + file.filename().string() + "." + RandomHex() + ".tmp");
    UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kPrivateFileMode));
    if (!fd.valid()) Fail(RIZU_E_IO);
    try {
        // The process's umask may have taken bits from the mode; the store's mode is exact.
        if (::fchmod(fd.get(), kPrivateFileMode) != 0) Fail(RIZU_E_IO);
        WriteAll(fd.get(), content);
        if (::fsync(fd.get()) != 0 || !fd.Close()) Fail(RIZU_E_IO);
        Publish(staging, file, replaceExisting);
    } catch (...) {
        ::unlink(staging.c_str());
        throw;
    }
    SyncFolder(file.parent_path());
}

}  // namespace tarvos::vault
