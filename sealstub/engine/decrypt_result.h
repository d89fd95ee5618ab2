#pragma once
// The results of a decrypt request. The dialog turns them into messages: 10 asks whether to
// replace the output, 1004 and 1301 are a wrong password, everything else non-zero a system
// failure.

#include <cstdint>

namespace tarvos::sealstub {

enum DecryptResult : uint32_t {
    kResultOk = 0,
    kResultCreateFailed = 1,  // the output could not be created (other than access denied)
    kResultMalformed = 2,     // a record field runs past the payload
    kResultOutputExists = 10,
    kResultBadKeyLength = 1004,
    kResultWrongKey = 1301,
    kResultDamaged = 1304,  // a failing decrypt step or a data digest mismatch
    kResultWrongKind = 1306,
    kResultNoPayload = 1307,
    kResultAccessDenied = 1703,
};

inline bool IsWrongPassword(uint32_t result) {
    return result == kResultBadKeyLength || result == kResultWrongKey;
}

}  // namespace tarvos::sealstub
