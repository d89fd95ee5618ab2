#pragma once
// The trace log of one library or program, set up on first use: "QarnLogger.xml" of the
// configuration folder, else the account's log folder with the defaults. A module without a log
// folder works on without a log.
//
//   CModuleLog& Log() { static CModuleLog log(u"DriveUi"); return log; }
//   const CExportTrace trace(Log(), "PSDOpenClose");   // "PSDOpenClose Start >>>" ... "End"

#include <memory>
#include <string_view>

#include "logutil/export.h"

class CLoggerManager;

class LOGUTIL_API CModuleLog {
public:
    explicit CModuleLog(std::u16string_view module);
    ~CModuleLog();
    CModuleLog(const CModuleLog&) = delete;
    CModuleLog& operator=(const CModuleLog&) = delete;

    void Line(std::string_view text);
    void Line(std::u16string_view text);

private:
    CLoggerManager& Logger();
    struct State;
    std::unique_ptr<State> state_;
};

// Logs "<name> Start >>>" when made and "<<< <name> End" when it goes.
class LOGUTIL_API CExportTrace {
public:
    CExportTrace(CModuleLog& log, const char* name);
    ~CExportTrace();
    CExportTrace(const CExportTrace&) = delete;
    CExportTrace& operator=(const CExportTrace&) = delete;

private:
    CModuleLog& log_;
    const char* name_;
};
