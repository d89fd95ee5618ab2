#include "channel/packet_scrambler.h"

#include <algorithm>
#include <array>

#include "channel/command_packet.h"

namespace tarvos::channel {
namespace {

// Values made from one state at once: independent of each other, so the compiler turns each block
// into a few vector multiplications.
constexpr size_t kLanes = 32;

// The generator k + 1 steps ahead of a state s is kStep[k].multiplier * s + kStep[k].increment.
struct Step {
    uint32_t multiplier;
    uint32_t increment;
};

constexpr std::array<Step, kLanes> MakeSteps() {
    std::array<Step, kLanes> steps{};
    uint32_t multiplier = ChannelRandom::kMultiplier;
    uint32_t increment = ChannelRandom::kIncrement;
    for (size_t k = 0; k < kLanes; ++k) {
        steps[k] = {multiplier, increment};
        increment = increment * ChannelRandom::kMultiplier + ChannelRandom::kIncrement;
        multiplier = multiplier * ChannelRandom::kMultiplier;
    }
    return steps;
}

constexpr std::array<Step, kLanes> kStep = MakeSteps();

// Writes blocks of kLanes bytes of `from` XOR-ed with the sequence after `state` to `to` (which
// may be `from`); returns the state after them. Built for the processor at hand as well: the
// vector multiplication of 32-bit words needs more than the oldest x86-64 has.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
uint32_t
XorBlocks(const std::byte* from, std::byte* to, size_t blocks, uint32_t state) {
    for (size_t block = 0; block < blocks; ++block) {
        std::array<std::byte, kLanes> mask;
        for (size_t k = 0; k < kLanes; ++k) {
            const uint32_t value = kStep[k].multiplier * state + kStep[k].increment;
            mask[k] = std::byte((value >> 16) & 0xFFu);
        }
        for (size_t k = 0; k < kLanes; ++k)
            to[k] = from[k] ^ mask[k];
        state = kStep[kLanes - 1].multiplier * state + kStep[kLanes - 1].increment;
        from += kLanes;
        to += kLanes;
    }
    return state;
}

}  // namespace

void PacketScrambler::Apply(std::span<std::byte> bytes) {
    Copy(bytes, bytes);
}

void PacketScrambler::Copy(std::span<const std::byte> from, std::span<std::byte> to) {
    const size_t size = std::min(from.size(), to.size());
    size_t i = 0;
    // The header's count and total stay in clear.
    for (; i < size && position_ < kPacketHeaderSize; ++i) {
        to[i] = from[i];
        ++position_;
    }
    const size_t blocks = (size - i) / kLanes;
    random_ = ChannelRandom(XorBlocks(from.data() + i, to.data() + i, blocks, random_.State()));
    i += blocks * kLanes;
    position_ += blocks * kLanes;
    for (; i < size; ++i) {
        to[i] = from[i] ^ std::byte(random_.Next() & 0xFFu);
        ++position_;
    }
}

void ScramblePacket(std::span<std::byte> packet, uint32_t seed) {
    PacketScrambler(seed).Apply(packet);
}

}  // namespace tarvos::channel
