#pragma once
// The ticket commands of the command channel (get self ticket, apply, release, get, set and get
// data) and the generic operation: decoded from a request's arguments, checked, carried out on the
// ticket store, and answered with a reply packet.

#include <functional>
#include <optional>

#include "channel/command_packet.h"
#include "identity_match.h"
#include "ticket_store.h"

namespace tarvos::ticketsvc {

// Ticket commands answer 1 for success and 0 for failure.
inline constexpr uint32_t kTicketSucceeded = 1;
inline constexpr uint32_t kTicketFailed = 0;

// The reply to a ticket command (codes 2 to 7) or the generic operation (12) that came over the
// channel of the process `caller` describes; nullopt when the request is malformed and must be
// refused. The identity a request carries must be the truth about the channel's process: a false
// claim is answered like an unknown ticket.
// `caller` tells what the system says of the channel's process; it is asked only by the commands
// that carry an identity.
std::optional<channel::CommandPacket> HandleTicketCommand(
    TicketStore& store, uint32_t code, const channel::ArgumentViews& arguments,
    const std::function<std::optional<ProcessFacts>()>& caller);

}  // namespace tarvos::ticketsvc
