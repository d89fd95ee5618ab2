#pragma once
// DriveUi's trace log ("DriveUi" in LogUtil, logutil/module_log.h).

#include <string_view>

#include "logutil/module_log.h"

namespace tarvos::driveui {

CModuleLog& Log();
void LogLine(std::string_view text);
void LogLine(std::u16string_view text);
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "<name> Start >>>" when made and "<<< <name> End" when it goes.
class ExportTrace {
public:
    explicit ExportTrace(const char* name) : trace_(Log(), name) {}

private:
    CExportTrace trace_;
};

}  // namespace tarvos::driveui
