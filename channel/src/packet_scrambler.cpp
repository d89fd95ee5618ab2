#include "channel/packet_scrambler.h"

#include "channel/command_packet.h"

namespace tarvos::channel {

void PacketScrambler::Apply(std::span<std::byte> bytes) {
    for (std::byte& b : bytes) {
        if (position_++ < kPacketHeaderSize) continue;
        b ^= std::byte(random_.Next() & 0xFFu);
    }
}

void ScramblePacket(std::span<std::byte> packet, uint32_t seed) {
    PacketScrambler(seed).Apply(packet);
}

}  // namespace tarvos::channel
