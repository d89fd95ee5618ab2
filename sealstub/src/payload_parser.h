#pragma once
// The payload engine on Linux: CipherCore's OpenSSL primitives and the platform's staged files.

#include <cstdint>
#include <span>

#include "payload_engine.h"

namespace tarvos::sealstub {

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input);

}  // namespace tarvos::sealstub
