// Packets as another process may send them: the reader must refuse or return views that lie
// inside the packet, and the argument readers must stay inside each argument.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/command_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::byte> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    const tarvos::channel::CommandPacket packet(std::move(bytes));
    const auto arguments = packet.Arguments();
    if (!arguments) return 0;
    const std::byte* begin = packet.Bytes().data();
    const std::byte* end = begin + packet.Bytes().size();
    for (const auto& argument : *arguments) {
        if (!argument.empty() &&
            (argument.data() < begin || argument.data() + argument.size() > end)) {
            __builtin_trap();
        }
        (void)tarvos::channel::ReadU32(argument);
        (void)tarvos::channel::ReadU64(argument);
        (void)tarvos::channel::ReadWideString(argument);
    }
    return 0;
}
