#include "pe_resource.h"

namespace tarvos::ciphercore {

std::optional<PayloadLocation> LocatePayload(ByteStore&) { return std::nullopt; }

bool JoinPayloadToStub(ByteStore&, uint64_t, uint32_t) { return false; }

}  // namespace tarvos::ciphercore
