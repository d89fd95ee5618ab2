/*
 * Decodes one ticket command from its argument views and checks the caller's claimed identity
 * against the system's facts about the calling process. It then runs the matching TicketStore
 * operation and packs the result code, with a handle or data where the command has one. A
 * malformed request gets nullopt rather than an answer. A false identity claim gets the same
 * failure packet as a missing ticket, so the reply does not tell the two apart.
 */
#include "ticket_commands.h"

#include "channel/command_codes.h"

namespace tarvos::ticketsvc {
namespace {

using channel::ArgumentViews;
using channel::CommandPacket;
using channel::IdentityInfo;
using channel::PacketBuilder;

// Every answer starts with the result code; the handle and data answers append one more field.
CommandPacket Result(uint32_t result) {
    return PacketBuilder().AddU32(result).Build();
}

CommandPacket ResultWithHandle(uint32_t result, uint64_t handle) {
    return PacketBuilder().AddU32(result).AddU64(handle).Build();
}

CommandPacket ResultWithData(uint32_t result, std::span<const std::byte> data) {
    return PacketBuilder().AddU32(result).AddBytes(data).Build();
}

// The answer to a request whose ticket cannot be found, whatever the reason.
CommandPacket NotFound(uint32_t code) {
    switch (code) {
        case channel::CMD_GET_SELF_TICKET:
        case channel::CMD_GET_TICKET:
            // On failure, handle answers carry handle 0 and info answers carry empty data.
            return ResultWithHandle(kTicketFailed, 0);
        case channel::CMD_GET_TICKET_INFO:
            return ResultWithData(kTicketFailed, {});
        default:
            return Result(kTicketFailed);
    }
}

// Arguments after the command code: how many each command has.
size_t ArgumentCountOf(uint32_t code) {
    // The counts leave out the view at index 0, which comes before the arguments; 0 marks an
    // unknown code.
    switch (code) {
        case channel::CMD_GET_SELF_TICKET:
            return 2;  // ident, ms
        case channel::CMD_APPLY_TICKET:
            return 5;  // ident, handle, target, tag, ms
        case channel::CMD_RELEASE_TICKET:
            return 2;  // ident, handle
        case channel::CMD_GET_TICKET:
            return 3;  // ident, tag, ms
        case channel::CMD_SET_TICKET_INFO:
            return 3;  // ident, handle, data
        case channel::CMD_GET_TICKET_INFO:
            return 2;  // ident, handle
        case channel::CMD_DO_OPERATION:
            return 2;  // operation, data
        default:
            return 0;
    }
}

}  // namespace

std::optional<CommandPacket> HandleTicketCommand(
    TicketStore& store, uint32_t code, const ArgumentViews& arguments,
    const std::function<std::optional<ProcessFacts>()>& caller) {
    const size_t expected = ArgumentCountOf(code);
    // An unknown code or a wrong count gets no answer; for example, CMD_RELEASE_TICKET needs
    // exactly 3 views.
    if (expected == 0 || arguments.size() != expected + 1) return std::nullopt;
    if (code == channel::CMD_DO_OPERATION) {
        // The operation's data is never read; any readable operation number succeeds.
        if (!channel::ReadU32(arguments[1])) return std::nullopt;
        return Result(kTicketSucceeded);
    }

    // For every other command, arguments[1] is the requester's claimed identity.
    const auto requester = IdentityInfo::Deserialize(arguments[1]);
    if (!requester) return std::nullopt;
    std::optional<uint64_t> handle;
    // The two get commands carry no handle, so for them arguments[2] is read later as a lifetime
    // or a tag.
    if (code != channel::CMD_GET_SELF_TICKET && code != channel::CMD_GET_TICKET) {
        handle = channel::ReadU64(arguments[2]);
        if (!handle) return std::nullopt;
    }
    // The caller's facts are looked up after parsing and before the store is touched.
    const std::optional<ProcessFacts> facts = caller();
    // A process that no longer runs, or a claim with any false item, gets the same answer as a
    // missing ticket.
    if (!facts || !ClaimIsTrue(*requester, *facts)) return NotFound(code);

    switch (code) {
        case channel::CMD_GET_SELF_TICKET: {
            const auto lifetime = channel::ReadU32(arguments[2]);
            if (!lifetime) return std::nullopt;
            // The account name comes from the system's facts, not from the claim; a returned 0
            // means no ticket was issued.
            const uint64_t ticket = store.GetSelfTicket(*requester, *lifetime, facts->accountName);
            return ticket != 0 ? ResultWithHandle(kTicketSucceeded, ticket) : NotFound(code);
        }
        case channel::CMD_APPLY_TICKET: {
            auto target = IdentityInfo::Deserialize(arguments[3]);
            auto tag = channel::ReadWideString(arguments[4]);
            const auto lifetime = channel::ReadU32(arguments[5]);
            // All three remaining arguments must parse before the store is called.
            if (!target || !tag || !lifetime) return std::nullopt;
            const bool applied = store.ApplyTicket(*requester, *handle, *target, std::move(*tag),
                                                   *lifetime, facts->accountName);
            return Result(applied ? kTicketSucceeded : kTicketFailed);
        }
        case channel::CMD_RELEASE_TICKET:
            return Result(store.ReleaseTicket(*requester, *handle) ? kTicketSucceeded
                                                                   : kTicketFailed);
        case channel::CMD_GET_TICKET: {
            const auto tag = channel::ReadWideString(arguments[2]);
            const auto lifetime = channel::ReadU32(arguments[3]);
            if (!tag || !lifetime) return std::nullopt;
            const auto found = store.GetTicket(*requester, *tag, *lifetime);
            return found ? ResultWithHandle(kTicketSucceeded, *found) : NotFound(code);
        }
        case channel::CMD_SET_TICKET_INFO:
            // arguments[3] is handed to the store unparsed, as the ticket's data.
            return Result(store.SetTicketInfo(*requester, *handle, arguments[3]) ? kTicketSucceeded
                                                                                 : kTicketFailed);
        case channel::CMD_GET_TICKET_INFO: {
            const auto data = store.GetTicketInfo(*requester, *handle);
            // Absent data is answered like a missing ticket.
            return data ? ResultWithData(kTicketSucceeded, *data) : NotFound(code);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace tarvos::ticketsvc
