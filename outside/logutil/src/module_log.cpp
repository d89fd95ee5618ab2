/*
 * Implements CModuleLog, which sets up its own CLoggerManager on its first line and logs every
 * line at Info, and CExportTrace, which logs a pair of lines around a scope through a CModuleLog.
 */
#include "logutil/module_log.h"

#include <mutex>
#include <string>

#include "logutil/logger_manager.h"
#include "produtil/product_utility.h"

struct CModuleLog::State {
    std::u16string module;
    CLoggerManager logger;
    std::once_flag setUp;
};

CModuleLog::CModuleLog(std::u16string_view module) : state_(std::make_unique<State>()) {
    state_->module = std::u16string(module);
}

CModuleLog::~CModuleLog() = default;

CLoggerManager& CModuleLog::Logger() {
    // call_once runs the set-up only once, even when threads log their first lines at the same
    // time. The lambda catches everything, so a failure still completes the once and is not
    // retried.
    std::call_once(state_->setUp, [this] {
        try {
            const std::u16string config =
                ProductUtility::GetPath(ProductUtility::kConfigFolder, u"QarnLogger.xml");
            // Only LoadFile takes the module name, so when the configuration path is empty,
            // SetPath logs under the program's short name. When SetPath fails too, the logger
            // stays not set up and lines are dropped.
            if (!config.empty() && state_->logger.LoadFile(state_->module, config) == 1) return;
            state_->logger.SetPath(ProductUtility::GetPath(ProductUtility::kLogFolder));
        } catch (...) {
            // Without a log folder the module works on without a log.
        }
    });
    return state_->logger;
}

void CModuleLog::Line(std::string_view text) {
    Logger().Info(text);
}

void CModuleLog::Line(std::u16string_view text) {
    Logger().Info(text);
}

// name is kept as a pointer, so it must stay valid until the destructor runs.
CExportTrace::CExportTrace(CModuleLog& log, const char* name) : log_(log), name_(name) {
    log_.Line(std::string(name_) + " Start >>>");
}

CExportTrace::~CExportTrace() {
    log_.Line("<<< " + std::string(name_) + " End");
}
