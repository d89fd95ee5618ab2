#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace logutil {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFile = 0600;

class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                break;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

fs::path Numbered(const fs::path& file, uint32_t number) {
    return fs::path(file.string() + "." + std::to_string(number));
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(written));
    }
    return true;
}

}  // namespace

std::shared_ptr<LogFile> LogFile::Of(const fs::path& file) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<LogFile>> files;
    std::lock_guard lock(mutex);
    auto& slot = files[file];
    if (auto existing = slot.lock()) return existing;
    auto created = std::make_shared<LogFile>(file);
    slot = created;
    return created;
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

// Opens the file under its name when this process has none open or has the one another process
// rotated away.
bool LogFile::OpenCurrent() {
    struct stat named {};
    struct stat opened {};
    if (fd_ >= 0 && ::stat(path_.c_str(), &named) == 0 && ::fstat(fd_, &opened) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
        return true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ =
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    return fd_ >= 0;
}

void LogFile::Rotate(uint32_t maxFiles) {
    ::unlink(Numbered(path_, maxFiles).c_str());
    for (uint32_t number = maxFiles; number > 1; --number) {
        ::rename(Numbered(path_, number - 1).c_str(), Numbered(path_, number).c_str());
    }
    ::rename(path_.c_str(), Numbered(path_, 1).c_str());
}

bool LogFile::Append(std::string_view line, uint64_t maxSize, uint32_t maxFiles) {
    std::lock_guard lock(mutex_);
    if (lockFd_ < 0) {
        const std::string lockName = path_.string() + ".lock";
        lockFd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
        if (lockFd_ < 0) return false;
    }
    const FileLock processes(lockFd_);
    if (!processes.held() || !OpenCurrent()) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (st.st_size > 0 && uint64_t(st.st_size) + line.size() > maxSize) {
        Rotate(maxFiles);
        if (!OpenCurrent()) return false;
    }
    return WriteAll(fd_, line);
}

}  // namespace logutil
