// A stand-in for DriveMgr.dll's GetCofferStatus: TARVOS_TEST_COFFER_STATUS, else 1 (closed).

#include <cstdlib>

#include "drivemgr/drivemgr.h"

extern "C" __attribute__((visibility("default"))) int32_t GetCofferStatus(void) {
    const char* status = std::getenv("TARVOS_TEST_COFFER_STATUS");
    return status == nullptr ? 1 : int32_t(std::atoi(status));
}
