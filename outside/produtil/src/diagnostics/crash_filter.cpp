// The crash filter: one line in the account's "Crash.log" when the process dies of a fatal signal
// or an uncaught exception (platform/fault_report.h writes it).

#include "paths/product_folders.h"
#include "platform/fault_report.h"
#include "platform/win_path.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"

void ExceptionUtility::RegisterUnhandledExceptionFilter() {
    std::filesystem::path logFile;
    try {
        if (const auto folder = produtil::FolderOfType(ProductUtility::kLogFolder)) {
            logFile = tarvos::platform::ToHostPath(*folder) / "Crash.log";
        }
    } catch (const std::exception&) {
        logFile.clear();
    }
    tarvos::platform::InstallFaultReport(logFile);
}
