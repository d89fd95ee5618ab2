/*
 * Routes DriveUi's trace output to one module log named "DriveUi", built on first use as a
 * function-local static; LogFormat cuts each formatted line to at most 1023 bytes.
 */
#include "ui_log.h"

#include <cstdarg>
#include <cstdio>

namespace tarvos::driveui {

CModuleLog& Log() {
    static CModuleLog log(u"DriveUi");
    return log;
}

void LogLine(std::string_view text) {
    Log().Line(text);
}

void LogLine(std::u16string_view text) {
    Log().Line(text);
}

void LogFormat(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    Log().Line(std::string_view(line));
}

}  // namespace tarvos::driveui
