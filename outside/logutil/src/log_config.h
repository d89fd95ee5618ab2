#pragma once
// The settings of a log and the reader of "QarnLogger.xml" (format in logutil/logger_manager.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace logutil {

enum class Level { kOff = 0, kError = 1, kInfo = 2, kDebug = 3 };

struct LogConfig {
    Level level = Level::kInfo;
    std::string filePattern = "%module%.log";
    std::u16string folder;  // empty: the account's log folder
    uint64_t maxSize = 1u << 20;
    uint32_t maxFiles = 5;
    std::map<std::string, Level> moduleLevels;

    Level LevelOf(const std::string& module) const;
};

// nullopt when the text is not a well-formed configuration; why in *error.
std::optional<LogConfig> ParseLogConfig(std::string_view xml, std::string* error = nullptr);

std::optional<Level> LevelOfName(std::string_view name);

// The log file's name for a module: the pattern with %module% and %pid% filled in; nullopt when the
// result is not a plain file name.
std::optional<std::string> ExpandFileName(const std::string& pattern, const std::string& module,
                                          long pid);

}  // namespace logutil
