#include "log_file.h"

#include <map>
#include <string>
#include <system_error>

#include "platform/win_error.h"

namespace logutil {
namespace {

namespace fs = std::filesystem;
namespace platform = tarvos::platform;

// Log and lock files are created readable and writable by the owner only.
constexpr uint32_t kPrivateFile = 0600;

// Example: "/logs/DriveMgr.log" and 2 give "/logs/DriveMgr.log.2".
fs::path Numbered(const fs::path& file, uint32_t number) {
    return fs::path(file.string() + "." + std::to_string(number));
}

}  // namespace

// Keyed by the path as given, so two spellings of one file get two objects. Entries are weak, so a
// LogFile goes away with its last user and a later call makes a new one.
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

LogFile::~LogFile() = default;

// Opens the file under its name when this process has none open or has the one another process
// rotated away.
void LogFile::OpenCurrent() {
    if (file_.IsOpen()) {
        const std::optional<platform::FileStatus> named = platform::StatusOf(path_);
        if (named && named->SameFileAs(file_.Status())) return;
    }
    // Resetting first means that a throwing OpenOwn leaves file_ not open, so the next Append
    // tries again.
    file_ = platform::File();
    file_ = platform::File::OpenOwn(
        path_, platform::kOwnWrite | platform::kOwnCreate | platform::kOwnAppend, kPrivateFile);
}

void LogFile::Rotate(uint32_t maxFiles) {
    std::error_code ignored;
    fs::remove(Numbered(path_, maxFiles), ignored);
    for (uint32_t number = maxFiles; number > 1; --number) {
        fs::rename(Numbered(path_, number - 1), Numbered(path_, number), ignored);
    }
    fs::rename(path_, Numbered(path_, 1), ignored);
}

bool LogFile::Append(std::string_view line, uint64_t maxSize, uint32_t maxFiles) {
    std::lock_guard lock(mutex_);
    try {
        if (!lockFile_.IsOpen()) {
            lockFile_ = platform::File::OpenOwn(path_.string() + ".lock",
                                                platform::kOwnReadWrite | platform::kOwnCreate,
                                                kPrivateFile);
        }
        // Held until the line is written, so one process's size check, rotation and write never
        // interleave with another's.
        const platform::WholeFileLock processes(lockFile_);
        OpenCurrent();
        const uint64_t size = file_.Size();
        // size > 0 lets a line longer than maxSize go into an empty file instead of rotating
        // without end. Example: with maxSize 4096 and size 4000, a 100-byte line gives 4100 >
        // 4096, so the file rotates first.
        if (size > 0 && size + line.size() > maxSize) {
            Rotate(maxFiles);
            OpenCurrent();
        }
        file_.Write(std::as_bytes(std::span(line.data(), line.size())));
        return true;
    } catch (const platform::SystemError&) {
        return false;
    }
}

}  // namespace logutil
