// Identity records as another process may send them: a record that is read must serialise back
// to the same bytes apart from the reserved header words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "channel/identity_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const auto identity = tarvos::channel::IdentityInfo::Deserialize(bytes);
    if (!identity) return 0;
    const auto again = identity->Serialize();
    if (again.size() != size || std::memcmp(again.data() + 48, data + 48, size - 48) != 0 ||
        std::memcmp(again.data() + 16, data + 16, 12) != 0) {
        __builtin_trap();
    }
    return 0;
}
