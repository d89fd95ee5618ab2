// A stand-in for DriveMgr.dll's CofferProperties, steered by TARVOS_TEST_COFFER: unset, no Coffer
// (1); "closed", a closed Coffer (letter 0); a letter, the Coffer open as that drive.

#include <cstdlib>
#include <cstring>

#include "drivemgr/drivemgr.h"

extern "C" __attribute__((visibility("default"))) int32_t CofferProperties(PSDSetting* setting) {
    const char* coffer = std::getenv("TARVOS_TEST_COFFER");
    if (setting == nullptr || coffer == nullptr) return 1;
    std::memset(setting, 0, sizeof *setting);
    const bool closed = std::strcmp(coffer, "closed") == 0;
    setting->closed = closed ? 1 : 0;
    setting->driveLetter = closed ? 0 : char16_t(coffer[0]);
    return 0;
}
