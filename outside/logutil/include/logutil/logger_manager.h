#pragma once
// The trace log of a module (a program or library of the suite).
//
// LoadFile reads "QarnLogger.xml":
//
//   <QarnLogger level="Info" file="%module%.log" maxSize="1048576" maxFiles="5">
//     <Module name="DriveMgr" level="Debug"/>
//   </QarnLogger>
//
//   level     Off, Error, Info or Debug: the lines written (default Info)
//   file      the log file's name; %module% is the module's name, %pid% the process id
//             (default "%module%.log")
//   folder    the folder of the log files, a Windows path (default: the account's log folder)
//   maxSize   bytes a file may reach before it is rotated, 4096 .. 1073741824 (default 1 MiB)
//   maxFiles  rotated files kept beside the current one ("<file>.1" is the newest), 1 .. 99
//             (default 5)
//   Module    another level for the named module
//
// A file that is not exactly this is refused (LoadFile answers 0) and the manager logs nothing
// until SetPath names a folder, which then takes the defaults.
//
// Lines: "2024-05-18 14:03:27.123 4711 INFO  DriveMgr: text\r\n" (local time, process id, level,
// module). Line breaks and other control characters in a text are written as spaces, so a text
// cannot forge a line. Registered secrets are replaced by "***" (logutil/secret.h). Files are
// private to the account (0600); several processes may write to one file.

#include <memory>
#include <string>
#include <string_view>

#include "logutil/export.h"
#include "logutil/secret.h"

class LOGUTIL_API CLoggerManager {
public:
    CLoggerManager();
    ~CLoggerManager();
    CLoggerManager(const CLoggerManager&) = delete;
    CLoggerManager& operator=(const CLoggerManager&) = delete;

    // module: the module's name (a path is taken by its file name without extension).
    // configPath: the configuration file (Windows path). 1 when the log is set up, else 0.
    int LoadFile(std::u16string_view module, std::u16string_view configPath);
    // Logs into a folder (Windows path) with the default settings. 1 when the folder can be used.
    int SetPath(std::u16string_view folder);

    void Error(std::string_view text);
    void Error(std::u16string_view text);
    void Info(std::string_view text);
    void Info(std::u16string_view text);
    void Debug(std::string_view text);
    void Debug(std::u16string_view text);
    // A printf-style line (UTF-8) at level Info.
    void OutputFormatString(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // True once LoadFile or SetPath has set the log up.
    bool IsSetUp() const;
    // The host path of the current log file; empty before set-up.
    std::string FilePath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
