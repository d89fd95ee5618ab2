/*
 * Builds the kernel object names of command channels and monitor queues, and turns the two-word
 * keys into and out of their 8-byte little-endian form. Every name ends in "_LUID" and two words
 * as sixteen upper-case hex digits.
 */
#include "channel/channel_names.h"

#include <cstdio>

#include "byte_io.h"

namespace tarvos::channel {
namespace {

std::u16string Widen(std::string_view text) {
    // Each char becomes one UTF-16 unit.
    return {text.begin(), text.end()};
}

std::string Hex8(uint32_t value) {
    char text[9];
    // Eight digits and the terminator fill the nine bytes; 0x1A2B becomes "00001A2B".
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::array<std::byte, 8> TwoWords(uint32_t first, uint32_t second) {
    std::array<std::byte, 8> bytes{};
    detail::StoreU32(bytes.data(), first);
    detail::StoreU32(bytes.data() + 4, second);
    return bytes;
}

}  // namespace

std::array<std::byte, 8> KeyBytes(ChannelKey key) {
    return TwoWords(key.low, key.high);
}

std::array<std::byte, 8> KeyBytes(MonitorKey key) {
    return TwoWords(key.processId, key.monitorId);
}

std::optional<ChannelKey> ChannelKeyFrom(std::span<const std::byte> bytes) {
    // Any length but 8 is refused rather than read short.
    if (bytes.size() != 8) return std::nullopt;
    return ChannelKey{detail::LoadU32(bytes, 0), detail::LoadU32(bytes, 4)};
}

std::optional<MonitorKey> MonitorKeyFrom(std::span<const std::byte> bytes) {
    if (bytes.size() != 8) return std::nullopt;
    return MonitorKey{detail::LoadU32(bytes, 0), detail::LoadU32(bytes, 4)};
}

std::u16string CommandObjectName(ChannelKey key, std::string_view objectSuffix) {
    // The high word comes first: low 0x10, high 0 and suffix "X" give
    // "Global\TS_CommandTransport_X_LUID0000000000000010".
    return Widen("Global\\TS_CommandTransport_" + std::string(objectSuffix) + "_LUID" +
                 Hex8(key.high) + Hex8(key.low));
}

std::u16string RendezvousName(uint64_t transferId) {
    return Widen("Global\\TS_CommandTransport_LUID" + Hex8(uint32_t(transferId >> 32)) +
                 Hex8(uint32_t(transferId)));
}

std::u16string QueueObjectName(MonitorKey key, std::string_view objectSuffix) {
    // The monitor id comes first here, the reverse of KeyBytes's word order.
    return Widen("Global\\ConnectSensor_" + std::string(objectSuffix) + "_LUID" +
                 Hex8(key.monitorId) + Hex8(key.processId));
}

}  // namespace tarvos::channel
