#pragma once
// Scrambling of packet bodies on the channel. Both ends XOR the bytes from offset 8 on (the count
// and total words stay in clear) with the low bytes of a pseudo-random sequence seeded with the
// channel's Low word: 0 on the main channel, the client's process id on its own channel. It keeps
// no secret (the seed is in the object names) and protects nothing; both ends only have to agree.
//
// The sequence is the classic linear congruential generator of C runtimes, fixed here so that it
// never depends on a library's rand():
//   state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF
// started with state = seed. Byte 8 + i is XOR-ed with the low byte of the (i + 1)-th value.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvos::channel {

class ChannelRandom {
public:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;

    explicit ChannelRandom(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * kMultiplier + kIncrement;
        return (state_ >> 16) & 0x7FFFu;
    }
    // The generator's whole state (the seed, before the first value).
    uint32_t State() const { return state_; }

private:
    uint32_t state_;
};

// Scrambles (or unscrambles: XOR is its own inverse) a packet piece by piece, in order from the
// packet's first byte, so a transfer can scramble each chunk as it goes.
class PacketScrambler {
public:
    explicit PacketScrambler(uint32_t seed) : random_(seed) {}
    // The next bytes of the packet.
    void Apply(std::span<std::byte> bytes);
    // The next bytes of the packet, scrambled on their way from `from` to `to` (as many as the
    // shorter of the two holds): one pass where a copy and Apply would take two.
    void Copy(std::span<const std::byte> from, std::span<std::byte> to);

private:
    ChannelRandom random_;
    uint64_t position_ = 0;
};

// The whole packet in place.
void ScramblePacket(std::span<std::byte> packet, uint32_t seed);

}  // namespace tarvos::channel
