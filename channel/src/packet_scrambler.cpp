#include "channel/packet_scrambler.h"

#include <array>

#include "channel/command_packet.h"

namespace tarvos::channel {
namespace {

constexpr size_t kLanes = 8;

// The generator k + 1 steps ahead of a state s is kStep[k].multiplier * s + kStep[k].increment, so
// eight values come from one state at once, independently of each other (which the compiler turns
// into vector instructions): the same values as eight calls of Next(), a few times faster.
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

}  // namespace

void PacketScrambler::Apply(std::span<std::byte> bytes) {
    size_t i = 0;
    for (; i < bytes.size() && position_ < kPacketHeaderSize; ++i)
        ++position_;
    uint32_t state = random_.State();
    for (; i + kLanes <= bytes.size(); i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            const uint32_t value = kStep[k].multiplier * state + kStep[k].increment;
            bytes[i + k] ^= std::byte((value >> 16) & 0xFFu);
        }
        state = kStep[kLanes - 1].multiplier * state + kStep[kLanes - 1].increment;
        position_ += kLanes;
    }
    random_ = ChannelRandom(state);
    for (; i < bytes.size(); ++i) {
        bytes[i] ^= std::byte(random_.Next() & 0xFFu);
        ++position_;
    }
}

void ScramblePacket(std::span<std::byte> packet, uint32_t seed) {
    PacketScrambler(seed).Apply(packet);
}

}  // namespace tarvos::channel
