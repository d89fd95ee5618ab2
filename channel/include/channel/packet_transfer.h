#pragma once
// Moving one packet through a channel's 16384-byte window: a 16-byte transfer header (total
// size, transfer id Low and High, size of this chunk) and up to 16368 bytes of the packet. The
// sender writes a chunk and sets its chunk-written event; the receiver copies it and sets its
// chunk-consumed event; every chunk is acknowledged, the last included. Then both ends meet on the
// transfer's rendezvous event: the end that makes it waits, the end that finds it sets it.
//
// The packet is scrambled as it is written and unscrambled as it is read (packet_scrambler.h).
// Every wait is without time limit and ends early when the abort object is signaled; an end may
// also name the mutex its peer holds for the whole exchange: taking it over means the peer is gone
// (it died, or it never held it) and fails the transfer instead of waiting for ever.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/kernel_objects.h"

namespace tarvos::channel {

inline constexpr size_t kChannelSectionSize = 0x4000;
inline constexpr size_t kTransferHeaderSize = 16;
inline constexpr size_t kChunkCapacity = kChannelSectionSize - kTransferHeaderSize;

struct TransferEnds {
    // The mapped window, at least kChannelSectionSize bytes.
    std::span<std::byte> window;
    platform::Event* chunkWritten = nullptr;
    platform::Event* chunkConsumed = nullptr;
    platform::WaitableObject* abort = nullptr;
    // The mutex the peer holds during the exchange, or null. A transfer that fails because it took
    // the mutex over leaves it owned by the calling thread.
    platform::Mutex* peerHold = nullptr;
    // The thread that held peerHold when the exchange began (0: not known). When the mutex passes
    // to another thread (the peer died, and another client took the abandoned mutex and then held
    // it for its own exchange), this exchange is over too: it writes nothing more to the window
    // and sets no event, and a chunk signal it wakes on goes back to the exchange it belongs to.
    uint32_t peerOwner = 0;
    // Who may open the rendezvous event this end makes.
    platform::ObjectSecurity rendezvousSecurity;
    // Refuse a rendezvous event made by another account than this one's or the system's.
    bool checkRendezvousOwner = false;
    uint32_t scrambleSeed = 0;
    // The largest packet the receiving end takes; a transfer announcing more fails at once.
    size_t maxPacketSize = UINT32_MAX;
};

struct TransferOutcome {
    bool succeeded = false;
    uint32_t chunks = 0;
    explicit operator bool() const { return succeeded; }
};

TransferOutcome SendPacket(const TransferEnds& ends, std::span<const std::byte> packet);
// On success `packet` holds the received, unscrambled bytes; it is left alone on failure.
TransferOutcome ReceivePacket(const TransferEnds& ends, std::vector<std::byte>& packet);

}  // namespace tarvos::channel
