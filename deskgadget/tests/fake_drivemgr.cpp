// A stand-in for DriveMgr.dll's Coffer status, steered by TARVOS_TEST_COFFER_STATUS (read at every
// call): its number is the answer; unset, the failing query's 65535.

#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t GetCofferStatus() {
    const char* status = std::getenv("TARVOS_TEST_COFFER_STATUS");
    return status != nullptr ? int32_t(std::atoi(status)) : 65535;
}

extern "C" __attribute__((visibility("default"))) int32_t CofferProperties(void*) {
    std::abort();  // looked up, never called
}
