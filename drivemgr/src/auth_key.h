#pragma once
// The key that unlocks the Coffer: the account's stored Windows password, transcoded to 16 bytes.

#include <array>
#include <cstdint>

#include "psd_info.h"

namespace tarvos::drivemgr {

// Raises CSVXException 3 when no password is stored or it cannot be transcoded.
void DeriveAuthKey(std::array<uint8_t, kAuthKeyLength>& key);

}  // namespace tarvos::drivemgr
