/*
 * Wraps two TicketLink calls: Fetch keeps the handle for the tag, or 0 when the call answers
 * nonzero, and ApplyToProcess passes that 64-bit handle as its low and high 32-bit halves.
 */
#include "console_ticket.h"

#include "ticketlink/ticketlink.h"

namespace tarvos::mgrconsole {

void ConsoleTicket::Fetch(std::u16string_view tag) {
    const std::u16string text(tag);
    uint64_t handle = 0;
    if (PRX_GetTicket(&handle, text.c_str(), 0xFFFFFFFFu) != 0) handle = 0;
    handle_ = handle;
}

bool ConsoleTicket::ApplyToProcess(uint32_t processId, std::u16string_view tag) const {
    const std::u16string text(tag);
    return PRX_ApplyTicketToProcess(uint32_t(handle_), uint32_t(handle_ >> 32), processId,
                                    text.c_str(), kHandedOnLifetimeMs) == 0;
}

}  // namespace tarvos::mgrconsole
