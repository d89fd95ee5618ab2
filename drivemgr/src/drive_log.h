#pragma once
// The library's trace log ("DriveMgr" in LogUtil), set up on first use from "QarnLogger.xml" in
// the configuration folder, else in the account's log folder.

#include <string_view>

#include "logutil/module_log.h"

namespace tarvos::drivemgr {

void LogLine(std::string_view text);
void LogLine(std::u16string_view text);

// Logs "<name> Start >>>" when made and "<<< <name> End" when it goes.
class ExportTrace {
public:
    explicit ExportTrace(const char* name);

private:
    CExportTrace trace_;
};

}  // namespace tarvos::drivemgr
