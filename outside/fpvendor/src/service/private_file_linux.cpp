#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "private_file.h"

namespace tarvos::fpvendor {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw StorageError(what + " " + path.string() + ": " + std::strerror(errno));
}

std::string RandomSuffix() {
    std::array<uint8_t, 6> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw StorageError("no random bytes");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace

void MakePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) Fail("cannot make", folder);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        throw StorageError(folder.string() + " is not a folder of this account");
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        Fail("cannot close", folder);
    }
}

std::optional<std::vector<uint8_t>> ReadPrivateFile(const fs::path& file, size_t maxSize) {
    // Non-blocking, so that a pipe planted under the name cannot hang the open.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::nullopt;
        Fail("cannot open", file);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) Fail("cannot examine", file);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        throw StorageError(file.string() + " is not a private file of this account");
    }
    if (uint64_t(st.st_size) > maxSize) throw StorageError(file.string() + " is too large");
    std::vector<uint8_t> content(size_t(st.st_size));
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read", file);
        if (n == 0) throw StorageError(file.string() + " was cut short while read");
        done += size_t(n);
    }
    return content;
}

void ReplacePrivateFile(const fs::path& file, std::span<const uint8_t> content) {
    const fs::path staging =
        file.parent_path() / ("." + file.filename().string() + "." + RandomSuffix() + ".new");
    {
        UniqueFd fd(
            ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) Fail("cannot create", staging);
        size_t done = 0;
        bool ok = true;
        while (ok && done < content.size()) {
            const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        if (!ok || ::fsync(fd.get()) != 0) {
            const int err = errno;
            ::unlink(staging.c_str());
            errno = err;
            Fail("cannot write", staging);
        }
    }
    if (::rename(staging.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(staging.c_str());
        errno = err;
        Fail("cannot replace", file);
    }
    UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

FolderLock::FolderLock(const fs::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid()) Fail("cannot open", folder);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) Fail("cannot lock", folder);
    }
}

}  // namespace tarvos::fpvendor
