#pragma once
// Who may use a ticket, and whether a request's identity is the truth about the process that sent
// it.

#include <cstdint>
#include <optional>

#include "channel/identity_info.h"

namespace tarvos::ticketsvc {

// The requester matches the binding when every item the binding names is present in the requester
// and equal: process and session ids exactly, account names and module paths ignoring case. A
// binding that names nothing matches everybody.
bool BindingMatches(const channel::IdentityInfo& requester, const channel::IdentityInfo& binding);

// What the system says about the process at the other end of a client's own channel.
struct ProcessFacts {
    uint32_t processId = 0;
    uint32_t sessionId = 0;
    std::u16string accountName;
    std::u16string modulePath;  // the executable's Windows path
};

// The facts about a running process; nullopt when it does not run (any more).
std::optional<ProcessFacts> FactsOfProcess(uint32_t processId);

// Every item the claim carries is what the system says of the process. A claim may leave items
// out (it then matches fewer bindings); it may not carry a false one.
bool ClaimIsTrue(const channel::IdentityInfo& claim, const ProcessFacts& facts);

}  // namespace tarvos::ticketsvc
