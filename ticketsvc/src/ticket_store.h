#pragma once
// The tickets the service hands out: short-lived capabilities bound to an identity, that a process
// obtains for itself, applies to a target under a tag, and that the target then fetches by tag.
//
// A ticket is named by a handle: 64 random bits of our own, never an address, so a handle cannot
// be guessed from another one. Two lists hold the tickets, newest first, each under its own lock:
// the issued list (addressed by handle) and the applied list (waiting to be fetched by tag).
// Expired tickets are removed by the walks over their own list.
//
// Every ticket is charged to the account whose request made it (its count and the bytes of its
// data); an account holds at most TicketLimits of them at once, and a request past that is
// refused like one whose ticket is unknown. A ticket gives its share back when it goes, however
// it goes (released, expired, or with the store).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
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

// What one account may hold in the store at once: far more than any client uses, far less than
// it takes to exhaust the service's memory.
struct TicketLimits {
    size_t ticketsPerAccount = 4096;
    size_t bytesPerAccount = size_t(256) << 20;
};

// The tickets and data bytes each account holds.
class TicketLedger {
public:
    explicit TicketLedger(TicketLimits limits) : limits_(limits) {}
    // Adds to the account's holding; false, nothing added, when that would pass a limit.
    bool Take(const std::u16string& account, size_t tickets, size_t bytes);
    void Give(const std::u16string& account, size_t tickets, size_t bytes);

private:
    struct Holding {
        size_t tickets = 0;
        size_t bytes = 0;
    };
    TicketLimits limits_;
    std::mutex lock_;
    std::map<std::u16string, Holding> holdings_;
};

// One ticket's share of its account's holding, given back when it goes.
class TicketCharge {
public:
    TicketCharge() = default;
    // Charges one ticket of `bytes` to the account; nullopt past its limits.
    static std::optional<TicketCharge> Take(std::shared_ptr<TicketLedger> ledger,
                                            std::u16string account, size_t bytes);
    ~TicketCharge();
    TicketCharge(TicketCharge&& other) noexcept;
    TicketCharge& operator=(TicketCharge&& other) noexcept;
    TicketCharge(const TicketCharge&) = delete;
    TicketCharge& operator=(const TicketCharge&) = delete;

    const std::u16string& Account() const { return account_; }
    // Charges `bytes` of data in place of the bytes charged so far; false, nothing changed, past
    // the account's limit.
    bool Resize(size_t bytes);

private:
    void GiveBack() noexcept;

    std::shared_ptr<TicketLedger> ledger_;
    std::u16string account_;
    size_t bytes_ = 0;
};

struct CTicket {
    uint64_t handle = 0;
    channel::IdentityInfo binding;
    std::u16string tag;
    std::vector<std::byte> data;
    uint32_t expiry = 0;
    TicketCharge charge;
};

class TicketStore {
public:
    explicit TicketStore(TickSource ticks, TicketLimits limits = {});
    TicketStore();
    ~TicketStore();
    TicketStore(const TicketStore&) = delete;
    TicketStore& operator=(const TicketStore&) = delete;

    // `account` below is the account of the process that sent the request, as the system names
    // it: what a new ticket or its data is charged to.

    // A new ticket bound to the requester, without tag or data; its handle, or 0 when the
    // account holds all the tickets it may.
    uint64_t GetSelfTicket(const channel::IdentityInfo& requester, uint32_t lifetimeMs,
                           const std::u16string& account = {});
    // Makes a ticket for target with a copy of the source ticket's data, waiting to be fetched
    // by tag. False when the requester holds no live ticket of that handle, or when the account
    // cannot hold one more ticket of that data.
    bool ApplyTicket(const channel::IdentityInfo& requester, uint64_t handle,
                     const channel::IdentityInfo& target, std::u16string tag, uint32_t lifetimeMs,
                     const std::u16string& account = {});
    bool ReleaseTicket(const channel::IdentityInfo& requester, uint64_t handle);
    // Fetches the newest live ticket applied to the requester under tag (ignoring case), gives it
    // a new lifetime and makes it the requester's to address by handle.
    std::optional<uint64_t> GetTicket(const channel::IdentityInfo& requester,
                                      std::u16string_view tag, uint32_t lifetimeMs);
    // False when the requester holds no live ticket of that handle, or when the data would pass
    // the limit of the account the ticket is charged to (the ticket keeps its data).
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
    std::shared_ptr<TicketLedger> ledger_;
    mutable std::mutex issuedLock_;
    TicketList issued_;
    mutable std::mutex appliedLock_;
    TicketList applied_;
};

}  // namespace tarvos::ticketsvc
