/*
 * Builds CSVXException's fixed message from its two codes once, at construction, so what() and
 * Report() both give out that same text.
 */
#include "svx_exception.h"

#include "drive_log.h"

namespace tarvos::drivemgr {

CSVXException::CSVXException(int32_t apCode, int32_t apiCode)
    : apCode_(apCode),
      apiCode_(apiCode),
      text_("AP error code = [" + std::to_string(apCode) + "], API error code = [" +
            std::to_string(apiCode) + "]") {}

void CSVXException::Report() const {
    LogLine(text_);
}

}  // namespace tarvos::drivemgr
