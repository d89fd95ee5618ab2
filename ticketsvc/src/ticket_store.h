#pragma once
// The tickets the service hands out: short-lived capabilities bound to an identity, that a process
// obtains for itself, applies to a target under a tag, and that the target then fetches by tag.
//
// A ticket is named by a handle: 64 random bits of our own, never an address, so a handle cannot
// be guessed from another one. Two lists hold the tickets, newest first, each under its own lock:
// the issued list (addressed by handle) and the applied list (waiting to be fetched by tag).
// Expired tickets are removed by the walks over their own list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/identity_info.h"

namespace tarvos::ticketsvc {

using TickSource = std::function<uint32_t()>;

// now + lifetime, saturating at 0xFFFFFFFF.
uint32_t ExpiryOf(uint32_t now, uint32_t lifetimeMs);

struct CTicket {
    uint64_t handle = 0;
    channel::IdentityInfo binding;
    std::u16string tag;
    std::vector<std::byte> data;
    uint32_t expiry = 0;
};

class TicketStore {
public:
    explicit TicketStore(TickSource ticks);
    TicketStore();
    ~TicketStore();
    TicketStore(const TicketStore&) = delete;
    TicketStore& operator=(const TicketStore&) = delete;

    // A new ticket bound to the requester, without tag or data; its handle.
    uint64_t GetSelfTicket(const channel::IdentityInfo& requester, uint32_t lifetimeMs);
    // Makes a ticket for target with a copy of the source ticket's data, waiting to be fetched
    // by tag. False when the requester holds no live ticket of that handle.
    bool ApplyTicket(const channel::IdentityInfo& requester, uint64_t handle,
                     const channel::IdentityInfo& target, std::u16string tag, uint32_t lifetimeMs);
    bool ReleaseTicket(const channel::IdentityInfo& requester, uint64_t handle);
    // Fetches the newest live ticket applied to the requester under tag (ignoring case), gives it
    // a new lifetime and makes it the requester's to address by handle.
    std::optional<uint64_t> GetTicket(const channel::IdentityInfo& requester,
                                      std::u16string_view tag, uint32_t lifetimeMs);
    bool SetTicketInfo(const channel::IdentityInfo& requester, uint64_t handle,
                       std::span<const std::byte> data);
    std::optional<std::vector<std::byte>> GetTicketInfo(const channel::IdentityInfo& requester,
                                                        uint64_t handle);

    size_t IssuedCount() const;
    size_t AppliedCount() const;

private:
    using TicketList = std::list<std::unique_ptr<CTicket>>;

    // Takes the requester's ticket of that handle out of the issued list, destroying expired
    // tickets met on the way; the caller puts it back with PutIssued unless it destroys it.
    std::unique_ptr<CTicket> TakeIssued(const channel::IdentityInfo& requester, uint64_t handle);
    std::unique_ptr<CTicket> TakeApplied(const channel::IdentityInfo& requester,
                                         std::u16string_view tag);
    template <typename Wanted>
    std::unique_ptr<CTicket> TakeFirst(TicketList& list, std::mutex& lock, Wanted&& wanted);
    void PutIssued(std::unique_ptr<CTicket> ticket);
    uint64_t NewHandle();

    TickSource ticks_;
    mutable std::mutex issuedLock_;
    TicketList issued_;
    mutable std::mutex appliedLock_;
    TicketList applied_;
};

}  // namespace tarvos::ticketsvc
