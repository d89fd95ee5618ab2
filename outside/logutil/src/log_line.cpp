/*
 * Builds one log line: FormatLine redacts registered secrets, turns control characters into
 * spaces, and prefixes the local timestamp, process id, level name and module.
 */
#include "log_line.h"

#include <time.h>

#include <chrono>
#include <cstdio>

#include "logutil/secret.h"
#include "platform/process.h"

namespace logutil {
namespace {

// Names are padded to five characters so the module column lines up. kOff falls through to
// "DEBUG", but Write never formats it.
const char* LevelName(Level level) {
    switch (level) {
        case Level::kError:
            return "ERROR";
        case Level::kInfo:
            return "INFO ";
        default:
            return "DEBUG";
    }
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the second come from the same clock reading as the seconds; for
    // example, 1716041007123 ms gives 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(millis));
    return text;
}

}  // namespace

std::string FormatLine(Level level, std::string_view module, std::string_view text) {
    // Secrets are taken out before anything else changes the text they would be found in.
    std::string clean = RedactSecrets(text);
    for (char& c : clean) {
        // Bytes from 0x80 up, as in UTF-8 text, pass unchanged; only bytes below 0x20 and 0x7F
        // become spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    std::string line = Timestamp() + " " + std::to_string(tarvos::platform::CurrentProcessId()) +
                       " " + LevelName(level) + " " + std::string(module) + ": " + clean;
    // The CR LF ending is added after the cleaning, so it is not turned into spaces.
    line += "\r\n";
    return line;
}

}  // namespace logutil
