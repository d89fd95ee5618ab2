#include "ui_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "logutil/logger_manager.h"
#include "produtil/product_utility.h"

namespace tarvos::driveui {
namespace {

CLoggerManager& Logger() {
    static CLoggerManager logger;
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        try {
            const std::u16string config =
                ProductUtility::GetPath(ProductUtility::kConfigFolder, u"QarnLogger.xml");
            if (!config.empty() && logger.LoadFile(u"DriveUi", config) == 1) return;
            logger.SetPath(ProductUtility::GetPath(ProductUtility::kLogFolder));
        } catch (...) {
            // Without a log folder the library works on without a log.
        }
    });
    return logger;
}

}  // namespace

void LogLine(std::string_view text) {
    Logger().Info(text);
}

void LogLine(std::u16string_view text) {
    Logger().Info(text);
}

void LogFormat(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogLine(std::string_view(line));
}

ExportTrace::ExportTrace(const char* name) : name_(name) {
    LogLine(std::string(name_) + " Start >>>");
}

ExportTrace::~ExportTrace() {
    LogLine("<<< " + std::string(name_) + " End");
}

}  // namespace tarvos::driveui
