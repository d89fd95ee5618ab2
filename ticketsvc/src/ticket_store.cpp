/*
 * Keeps tickets in two lists and charges each one to an account's holding in a ledger that the
 * store and every charge share through a shared_ptr. Each operation on an issued ticket takes it
 * out of its list with TakeFirst, works on it with no list lock held, and then either puts it back
 * at the head with PutIssued or lets it be destroyed. Destroying a ticket destroys its
 * TicketCharge, which gives its share back to the ledger. The lock order is a list lock, then the
 * ledger lock, taken when a walk destroys an expired ticket; the two list locks are never held
 * together.
 */
#include "ticket_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "identity_match.h"
#include "platform/text.h"
#include "platform/tick_count.h"

namespace tarvos::ticketsvc {
namespace {

// The tick count has passed the expiry. Like the counter it is compared with, an expiry wraps
// after about 49.7 days; 0xFFFFFFFF is never reached before the counter itself wraps.
bool Expired(const CTicket& ticket, uint32_t now) {
    return now >= ticket.expiry;
}

}  // namespace

uint32_t ExpiryOf(uint32_t now, uint32_t lifetimeMs) {
    // The sum is taken in 64 bits so it cannot wrap: now 0xFFFFF000 plus 0x2000 ms gives
    // 0x100001000, which is clamped to 0xFFFFFFFF instead of becoming 0x1000 and counting as
    // expired at once.
    const uint64_t sum = uint64_t(now) + lifetimeMs;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
}

bool TicketLedger::Take(const std::u16string& account, size_t tickets, size_t bytes) {
    const std::lock_guard guard(lock_);
    // operator[] inserts an empty holding for a new account; the refusal branch removes it again,
    // so a refused account leaves no entry.
    Holding& holding = holdings_[account];
    // Limit minus holding cannot overflow the way holding plus request could, because a holding
    // never passes its limit. With 4096 tickets allowed, a holding of 4095 accepts one more (1 > 1
    // is false) and a holding of 4096 refuses it (1 > 0).
    if (tickets > limits_.ticketsPerAccount - holding.tickets ||
        bytes > limits_.bytesPerAccount - holding.bytes) {
        if (holding.tickets == 0 && holding.bytes == 0) holdings_.erase(account);
        return false;
    }
    holding.tickets += tickets;
    holding.bytes += bytes;
    return true;
}

void TicketLedger::Give(const std::u16string& account, size_t tickets, size_t bytes) {
    const std::lock_guard guard(lock_);
    const auto it = holdings_.find(account);
    // An account with no holding has nothing to give back.
    if (it == holdings_.end()) return;
    // Clamped with min, so giving more than is held brings the holding to zero instead of
    // wrapping; an account left with nothing is removed from the map.
    it->second.tickets -= std::min(tickets, it->second.tickets);
    it->second.bytes -= std::min(bytes, it->second.bytes);
    if (it->second.tickets == 0 && it->second.bytes == 0) holdings_.erase(it);
}

std::optional<TicketCharge> TicketCharge::Take(std::shared_ptr<TicketLedger> ledger,
                                               std::u16string account, size_t bytes) {
    // One ticket and its bytes are charged before the charge object exists, so a refusal leaves
    // nothing to give back.
    if (!ledger->Take(account, 1, bytes)) return std::nullopt;
    TicketCharge charge;
    charge.ledger_ = std::move(ledger);
    charge.account_ = std::move(account);
    charge.bytes_ = bytes;
    return charge;
}

TicketCharge::~TicketCharge() {
    GiveBack();
}

// The moved-from charge keeps no ledger and 0 bytes, so its destructor gives nothing back and the
// share is returned only once.
TicketCharge::TicketCharge(TicketCharge&& other) noexcept
    : ledger_(std::move(other.ledger_)),
      account_(std::move(other.account_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

TicketCharge& TicketCharge::operator=(TicketCharge&& other) noexcept {
    if (this != &other) {
        // The share this object held is given back before it takes over the other's.
        GiveBack();
        ledger_ = std::move(other.ledger_);
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void TicketCharge::GiveBack() noexcept {
    if (ledger_) ledger_->Give(account_, 1, bytes_);
    // With ledger_ reset, a later GiveBack on this charge does nothing.
    ledger_.reset();
}

bool TicketCharge::Resize(size_t bytes) {
    // A charge with no ledger (default-constructed or moved from) tracks nothing and accepts any
    // size.
    if (!ledger_) return true;
    // Only the difference moves: from 100 bytes, Resize(300) takes 200 more and Resize(50) then
    // gives 250 back. A refused growth leaves bytes_ as it was.
    if (bytes > bytes_ && !ledger_->Take(account_, 0, bytes - bytes_)) return false;
    if (bytes < bytes_) ledger_->Give(account_, 0, bytes_ - bytes);
    bytes_ = bytes;
    return true;
}

TicketStore::TicketStore(TickSource ticks, TicketLimits limits)
    : ticks_(std::move(ticks)), ledger_(std::make_shared<TicketLedger>(limits)) {}
// Uses the platform tick counter and the default TicketLimits.
TicketStore::TicketStore() : TicketStore(&platform::GetTickCount) {}
TicketStore::~TicketStore() = default;

uint64_t TicketStore::NewHandle() {
    for (;;) {
        uint64_t value = 0;
        // RAND_bytes returns 1 only on success; any other result throws and no handle is made.
        if (::RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
            throw std::runtime_error("no random bytes for a ticket handle");
        }
        // 0 means "no ticket" to the callers.
        if (value != 0) return value;
    }
}

void TicketStore::PutIssued(std::unique_ptr<CTicket> ticket) {
    const std::lock_guard lock(issuedLock_);
    // Pushing to the front keeps the newest ticket first, and a ticket put back after a take moves
    // to the head.
    issued_.push_front(std::move(ticket));
}

// Walks a list from its head under its lock, destroying the expired tickets it meets, and takes out
// the first live ticket that `wanted` accepts. Expired tickets after it stay until a later walk.
template <typename Wanted>
std::unique_ptr<CTicket> TicketStore::TakeFirst(TicketList& list, std::mutex& lock,
                                                Wanted&& wanted) {
    // The time is read once, before the lock, and serves the whole walk.
    const uint32_t now = ticks_();
    const std::lock_guard guard(lock);
    for (auto it = list.begin(); it != list.end();) {
        if (Expired(**it, now)) {
            // Erasing destroys the ticket and its charge, which gives its share back to the ledger
            // while this list's lock is still held.
            it = list.erase(it);
            continue;
        }
        if (wanted(**it)) {
            std::unique_ptr<CTicket> found = std::move(*it);
            list.erase(it);
            return found;
        }
        ++it;
    }
    return nullptr;
}

std::unique_ptr<CTicket> TicketStore::TakeIssued(const channel::IdentityInfo& requester,
                                                 uint64_t handle) {
    return TakeFirst(issued_, issuedLock_, [&](const CTicket& ticket) {
        // A handle held by another identity is passed over, so the caller gets the same failure as
        // for an unknown handle.
        return ticket.handle == handle && BindingMatches(requester, ticket.binding);
    });
}

std::unique_ptr<CTicket> TicketStore::TakeApplied(const channel::IdentityInfo& requester,
                                                  std::u16string_view tag) {
    return TakeFirst(applied_, appliedLock_, [&](const CTicket& ticket) {
        return BindingMatches(requester, ticket.binding) &&
               platform::EqualsIgnoringCase(ticket.tag, tag);
    });
}

uint64_t TicketStore::GetSelfTicket(const channel::IdentityInfo& requester, uint32_t lifetimeMs,
                                    const std::u16string& account) {
    // A self ticket is charged as one ticket of 0 bytes; the charge then moves into the ticket and
    // is held as long as the ticket lives.
    auto charge = TicketCharge::Take(ledger_, account, 0);
    if (!charge) return 0;
    auto ticket = std::make_unique<CTicket>();
    ticket->charge = std::move(*charge);
    ticket->handle = NewHandle();
    ticket->binding = requester;
    ticket->expiry = ExpiryOf(ticks_(), lifetimeMs);
    // The handle is read before PutIssued, since once the ticket is in the list another thread may
    // take or destroy it.
    const uint64_t handle = ticket->handle;
    PutIssued(std::move(ticket));
    return handle;
}

bool TicketStore::ApplyTicket(const channel::IdentityInfo& requester, uint64_t handle,
                              const channel::IdentityInfo& target, std::u16string tag,
                              uint32_t lifetimeMs, const std::u16string& account) {
    // The source is out of the issued list while its data is copied, so no other request can
    // change or release it meanwhile.
    std::unique_ptr<CTicket> source = TakeIssued(requester, handle);
    if (!source) return false;
    // The new ticket is charged to the requester's account for as many bytes as the source holds.
    auto charge = TicketCharge::Take(ledger_, account, source->data.size());
    if (!charge) {
        // On refusal the source goes back unchanged, with its old expiry, at the head of the list.
        PutIssued(std::move(source));
        return false;
    }
    auto applied = std::make_unique<CTicket>();
    applied->charge = std::move(*charge);
    applied->binding = target;
    applied->tag = std::move(tag);
    applied->data = source->data;
    applied->expiry = ExpiryOf(ticks_(), lifetimeMs);
    // The lists are taken one after the other, never nested.
    PutIssued(std::move(source));
    applied->handle = NewHandle();
    const std::lock_guard lock(appliedLock_);
    // This handle stays with the ticket when GetTicket later moves it to the issued list.
    applied_.push_front(std::move(applied));
    return true;
}

bool TicketStore::ReleaseTicket(const channel::IdentityInfo& requester, uint64_t handle) {
    // The taken ticket is destroyed at the end of this expression, which gives its charge back.
    return TakeIssued(requester, handle) != nullptr;
}

std::optional<uint64_t> TicketStore::GetTicket(const channel::IdentityInfo& requester,
                                               std::u16string_view tag, uint32_t lifetimeMs) {
    std::unique_ptr<CTicket> ticket = TakeApplied(requester, tag);
    if (!ticket) return std::nullopt;
    // The charge travels with the ticket, so a fetched ticket stays charged to the account that
    // applied it.
    ticket->expiry = ExpiryOf(ticks_(), lifetimeMs);
    const uint64_t handle = ticket->handle;
    PutIssued(std::move(ticket));
    return handle;
}

bool TicketStore::SetTicketInfo(const channel::IdentityInfo& requester, uint64_t handle,
                                std::span<const std::byte> data) {
    std::unique_ptr<CTicket> ticket = TakeIssued(requester, handle);
    if (!ticket) return false;
    // The charge is resized before the data changes, so a refusal leaves both the data and the
    // charge as they were; the ticket goes back either way.
    if (!ticket->charge.Resize(data.size())) {
        PutIssued(std::move(ticket));
        return false;
    }
    ticket->data.assign(data.begin(), data.end());
    PutIssued(std::move(ticket));
    return true;
}

std::optional<std::vector<std::byte>> TicketStore::GetTicketInfo(
    const channel::IdentityInfo& requester, uint64_t handle) {
    std::unique_ptr<CTicket> ticket = TakeIssued(requester, handle);
    if (!ticket) return std::nullopt;
    // The data is copied before PutIssued, while no other thread can reach the ticket.
    std::vector<std::byte> data = ticket->data;
    PutIssued(std::move(ticket));
    return data;
}

// The count includes expired tickets that no walk has removed yet.
size_t TicketStore::IssuedCount() const {
    const std::lock_guard lock(issuedLock_);
    return issued_.size();
}

size_t TicketStore::AppliedCount() const {
    const std::lock_guard lock(appliedLock_);
    return applied_.size();
}

}  // namespace tarvos::ticketsvc
