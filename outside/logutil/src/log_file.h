#pragma once
// A log file that several threads and processes append whole lines to, rotated by size: when a
// line would take the file past its limit, "<file>.<n>" becomes "<file>.<n+1>" (the oldest beyond
// the count is dropped) and the file becomes "<file>.1". A lock file beside it ("<file>.lock")
// keeps the processes' appends and rotations apart; a process that finds its file rotated by
// another reopens it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/file.h"

namespace logutil {

class LogFile {
public:
    // The one LogFile of the process for a path.
    static std::shared_ptr<LogFile> Of(const std::filesystem::path& file);

    explicit LogFile(std::filesystem::path file) : path_(std::move(file)) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends a line; false when it could not be written (the log never stops its caller).
    bool Append(std::string_view line, uint64_t maxSize, uint32_t maxFiles);

    const std::filesystem::path& path() const { return path_; }

private:
    // Throws platform::SystemError when the file cannot be opened.
    void OpenCurrent();
    void Rotate(uint32_t maxFiles);

    std::mutex mutex_;
    std::filesystem::path path_;
    tarvos::platform::File file_;
    tarvos::platform::File lockFile_;
};

}  // namespace logutil
