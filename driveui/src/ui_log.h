#pragma once
// DriveUi's trace log ("DriveUi" in LogUtil): "QarnLogger.xml" of the configuration folder, else
// the account's log folder.

#include <string_view>

namespace tarvos::driveui {

void LogLine(std::string_view text);
void LogLine(std::u16string_view text);
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "<name> Start >>>" when made and "<<< <name> End" when it goes.
class ExportTrace {
public:
    explicit ExportTrace(const char* name);
    ~ExportTrace();
    ExportTrace(const ExportTrace&) = delete;
    ExportTrace& operator=(const ExportTrace&) = delete;

private:
    const char* name_;
};

}  // namespace tarvos::driveui
