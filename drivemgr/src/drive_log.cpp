/*
 * Sends all of the library's logging through one module log made on first use; ExportTrace writes
 * its start and end lines to that same log.
 */
#include "drive_log.h"

#include "logutil/module_log.h"

namespace tarvos::drivemgr {
namespace {

CModuleLog& Log() {
    static CModuleLog log(u"DriveMgr");
    return log;
}

}  // namespace

void LogLine(std::string_view text) {
    Log().Line(text);
}

void LogLine(std::u16string_view text) {
    Log().Line(text);
}

ExportTrace::ExportTrace(const char* name) : trace_(Log(), name) {}

}  // namespace tarvos::drivemgr
