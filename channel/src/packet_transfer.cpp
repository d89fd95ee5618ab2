#include "channel/packet_transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>

#include "byte_io.h"
#include "channel/channel_names.h"
#include "channel/packet_scrambler.h"
#include "object_trust.h"
#include "platform/win_error.h"

namespace tarvos::channel {
namespace {

using platform::kInfinite;
using platform::WaitStatus;

constexpr size_t kTotalAt = 0;
constexpr size_t kIdLowAt = 4;
constexpr size_t kIdHighAt = 8;
constexpr size_t kChunkSizeAt = 12;

// How often a waiting server looks whether its client still holds the channel's mutex.
constexpr uint32_t kOwnerCheckMs = 100;

// The thread that holds the peer's mutex now, 0 when it is free.
uint32_t PeerHolder(const TransferEnds& ends) {
    return std::atomic_ref<uint32_t>(*ends.peerHold->StateWord()).load();
}

// False once the peer's mutex has passed on from the thread the exchange began with: the peer is
// gone and the window and the chunk events belong to the exchange of whoever holds it now, which
// a late write or signal of this one would spoil.
bool PeerStillThere(const TransferEnds& ends) {
    return ends.peerHold == nullptr || ends.peerOwner == 0 || PeerHolder(ends) == ends.peerOwner;
}

// Whether a signal seen now is the peer's: a chunk event is auto-reset and shared by every
// exchange of the channel, so once the mutex has passed from a dead peer to the next client, a
// signal is that client's, set for an exchange of its own.
enum class SignalOf { kAnyone, kThisExchange };

// Waits for `wanted`, the abort object or the peer's hold; true only for `wanted`. With
// kThisExchange, a signal that arrives after the peer's mutex has passed on is put back for the
// exchange it belongs to, and the wait fails.
bool WaitForPeer(const TransferEnds& ends, platform::Event& wanted,
                 SignalOf signal = SignalOf::kThisExchange) {
    platform::WaitableObject* objects[3] = {ends.abort, &wanted, ends.peerHold};
    const size_t count = ends.peerHold != nullptr ? 3 : 2;
    // With a peer to watch, look at its mutex's owner now and then as well.
    const bool watching = ends.peerHold != nullptr && ends.peerOwner != 0;
    const uint32_t step = watching ? kOwnerCheckMs : kInfinite;
    for (;;) {
        const platform::WaitResult result =
            platform::WaitAny(std::span<platform::WaitableObject* const>(objects, count), step);
        if (result.status == WaitStatus::kTimeout) {
            if (!PeerStillThere(ends)) return false;
            continue;
        }
        // Index 2: the peer's mutex was free or abandoned, nobody is on the other end any more.
        // This thread owns it now; the caller gives it back once it has broken the exchange off.
        if (result.index != 1 || result.status != WaitStatus::kSignaled) return false;
        if (signal == SignalOf::kThisExchange && !PeerStillThere(ends)) {
            wanted.Set();
            return false;
        }
        return true;
    }
}

bool MeetOnRendezvous(const TransferEnds& ends, uint64_t transferId) {
    platform::Event rendezvous = platform::Event::Create(
        RendezvousName(transferId), platform::EventReset::kManual, false, ends.rendezvousSecurity);
    if (ends.checkRendezvousOwner && !detail::MadeByTrustedAccount(rendezvous.OwnerAccountId())) {
        return false;
    }
    if (rendezvous.AlreadyExisted()) {
        rendezvous.Set();
        return true;
    }
    // The peer that finds the event sets it and may let go of its mutex at once.
    return WaitForPeer(ends, rendezvous, SignalOf::kAnyone);
}

bool WindowUsable(const TransferEnds& ends) {
    return ends.window.size() >= kChannelSectionSize && ends.chunkWritten != nullptr &&
           ends.chunkConsumed != nullptr && ends.abort != nullptr;
}

}  // namespace

TransferOutcome SendPacket(const TransferEnds& ends, std::span<const std::byte> packet) {
    TransferOutcome outcome;
    if (!WindowUsable(ends) || packet.size() > UINT32_MAX) return outcome;
    try {
        const uint64_t transferId = platform::AllocateLocallyUniqueId();
        std::byte* const window = ends.window.data();
        if (!PeerStillThere(ends)) return outcome;
        detail::StoreU32(window + kTotalAt, uint32_t(packet.size()));
        detail::StoreU32(window + kIdLowAt, uint32_t(transferId));
        detail::StoreU32(window + kIdHighAt, uint32_t(transferId >> 32));
        PacketScrambler scrambler(ends.scrambleSeed);
        std::byte* const chunkArea = window + kTransferHeaderSize;
        const auto chunkAt = [&](size_t at) {
            return packet.subspan(at, std::min(packet.size() - at, kChunkCapacity));
        };
        // The first chunk is scrambled straight into the window; each further one into a chunk of
        // our own while the peer takes the one before, and copied in once the peer is done.
        std::vector<std::byte> next;
        if (packet.size() > kChunkCapacity) next.resize(kChunkCapacity);
        std::span<const std::byte> chunk = chunkAt(0);
        scrambler.Copy(chunk, {chunkArea, chunk.size()});
        size_t sent = 0;
        for (;;) {
            if (!PeerStillThere(ends)) return outcome;
            detail::StoreU32(window + kChunkSizeAt, uint32_t(chunk.size()));
            ends.chunkWritten->Set();
            ++outcome.chunks;
            sent += chunk.size();
            if (sent < packet.size()) {
                chunk = chunkAt(sent);
                scrambler.Copy(chunk, next);
            }
            if (!WaitForPeer(ends, *ends.chunkConsumed)) return outcome;
            if (sent == packet.size()) break;
            if (!PeerStillThere(ends)) return outcome;
            std::memcpy(chunkArea, next.data(), chunk.size());
        }
        outcome.succeeded = MeetOnRendezvous(ends, transferId);
    } catch (const platform::SystemError&) {
        outcome.succeeded = false;
    }
    return outcome;
}

// Room made at once for a packet of up to this size; a larger one grows as it arrives.
constexpr size_t kReservedUpFront = size_t(4) << 20;

TransferOutcome ReceivePacket(const TransferEnds& ends, std::vector<std::byte>& packet) {
    TransferOutcome outcome;
    if (!WindowUsable(ends)) return outcome;
    try {
        const std::byte* const window = ends.window.data();
        if (!WaitForPeer(ends, *ends.chunkWritten)) return outcome;
        // The window belongs to the peer as much as to us: each field is read once, and a chunk
        // that does not fit what the first header announced ends the transfer.
        const uint32_t total = detail::LoadU32(window + kTotalAt);
        const uint32_t idLow = detail::LoadU32(window + kIdLowAt);
        const uint32_t idHigh = detail::LoadU32(window + kIdHighAt);
        if (total > ends.maxPacketSize) return outcome;
        // Grown chunk by chunk: a peer announcing a huge total costs only what it really sends.
        std::vector<std::byte> received;
        received.reserve(std::min<size_t>(total, kReservedUpFront));
        PacketScrambler unscrambler(ends.scrambleSeed);
        for (;;) {
            const size_t chunk = detail::LoadU32(window + kChunkSizeAt);
            const size_t remaining = total - received.size();
            if (chunk > kChunkCapacity || chunk > remaining || (chunk == 0 && remaining > 0) ||
                detail::LoadU32(window + kTotalAt) != total ||
                detail::LoadU32(window + kIdLowAt) != idLow ||
                detail::LoadU32(window + kIdHighAt) != idHigh) {
                return outcome;
            }
            const size_t at = received.size();
            received.resize(at + chunk);
            std::memcpy(received.data() + at, window + kTransferHeaderSize, chunk);
            // The window is free again: the peer writes the next chunk while this one is
            // unscrambled.
            if (!PeerStillThere(ends)) return outcome;
            ends.chunkConsumed->Set();
            unscrambler.Apply({received.data() + at, chunk});
            ++outcome.chunks;
            if (received.size() == total) break;
            if (!WaitForPeer(ends, *ends.chunkWritten)) return outcome;
        }
        if (!MeetOnRendezvous(ends, uint64_t(idHigh) << 32 | idLow)) return outcome;
        packet = std::move(received);
        outcome.succeeded = true;
    } catch (const platform::SystemError&) {
        outcome.succeeded = false;
    } catch (const std::bad_alloc&) {
        outcome.succeeded = false;
    }
    return outcome;
}

}  // namespace tarvos::channel
