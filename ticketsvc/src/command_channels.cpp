/*
 * Routes commands from client channels: ServerChannels calls back into Dispatch, which reads the
 * leading command code and sends ticket commands to HandleTicketCommand and device commands to
 * HandleDeviceCommand. Device commands act on the channel's pool of message transports and on the
 * sensor monitor. They first check that the caller names only its own process, and on connect that
 * its identity claim agrees with what the system reports about that process. A reply replaces the
 * incoming packet.
 */
#include "command_channels.h"

#include "channel/command_codes.h"
#include "identity_match.h"
#include "platform/win_error.h"
#include "ticket_commands.h"

namespace tarvos::ticketsvc {
namespace {

using channel::ArgumentViews;
using channel::CCommandTransportServer;
using channel::CMessageTransport;
using channel::CommandPacket;
using channel::MonitorKey;

// A device reply is a packet holding one 32-bit result code.
CommandPacket Result(uint32_t result) {
    return channel::PacketBuilder().AddU32(result).Build();
}

// Arguments after the command code: connect takes a monitor key, priority, kind and identity
// (four), and the other device commands take only the key.
size_t DeviceArgumentCount(uint32_t code) {
    return code == channel::CMD_PNP_CONNECT ? 4 : 1;
}

}  // namespace

// The callback captures this, so this object must outlive every dispatch the channels can start.
CommandChannels::CommandChannels(TicketStore& tickets, SensorMonitor& sensors)
    : tickets_(tickets),
      sensors_(sensors),
      channels_(std::make_unique<channel::ServerChannels>(
          [this](CCommandTransportServer& channel, CommandPacket& packet) {
              return Dispatch(channel, packet);
          })) {}

CommandChannels::~CommandChannels() {
    // Stops the channels while tickets_ and sensors_ are still usable, so the captured callback
    // cannot reach a destroyed object.
    StopAll();
}

void CommandChannels::StartMainChannel() {
    channels_->StartMainChannel();
}

void CommandChannels::StopMainChannel() {
    channels_->StopMainChannel();
}

void CommandChannels::StopAll() {
    channels_->StopAll();
}

bool CommandChannels::Dispatch(CCommandTransportServer& channel, CommandPacket& packet) {
    // Over the main channel a process only asks for its own channel; everything else travels
    // over that one, where the service knows who is at the other end.
    if (channel.Key().IsMain()) return false;
    // Argument 0 is the command code; a packet with no arguments, or whose first one is not a
    // 32-bit value, is not handled.
    const auto arguments = packet.Arguments();
    if (!arguments || arguments->empty()) return false;
    const auto code = channel::ReadU32((*arguments)[0]);
    if (!code) return false;
    std::optional<CommandPacket> reply;
    switch (*code) {
        case channel::CMD_GET_SELF_TICKET:
        case channel::CMD_APPLY_TICKET:
        case channel::CMD_RELEASE_TICKET:
        case channel::CMD_GET_TICKET:
        case channel::CMD_SET_TICKET_INFO:
        case channel::CMD_GET_TICKET_INFO:
        case channel::CMD_DO_OPERATION:
            reply = HandleTicketCommand(tickets_, *code, *arguments,
                                        [&] { return FactsOfProcess(channel.ClientProcessId()); });
            break;
        case channel::CMD_PNP_CONNECT:
        case channel::CMD_PNP_DISCONNECT:
        case channel::CMD_ADD_MONITOR:
        case channel::CMD_REMOVE_MONITOR:
            reply = HandleDeviceCommand(channel, *code, *arguments);
            break;
        default:
            return false;
    }
    // A false return leaves the packet untouched; on true it now holds the reply.
    if (!reply) return false;
    packet = std::move(*reply);
    return true;
}

std::optional<CommandPacket> CommandChannels::HandleDeviceCommand(CCommandTransportServer& channel,
                                                                  uint32_t code,
                                                                  const ArgumentViews& arguments) {
    // The +1 counts the command code: a connect needs exactly five arguments, any other device
    // command exactly two.
    if (arguments.size() != DeviceArgumentCount(code) + 1) return std::nullopt;
    const auto key = channel::MonitorKeyFrom(arguments[1]);
    if (!key) return std::nullopt;
    // A process speaks for its own queues only.
    if (key->processId != channel.ClientProcessId()) return Result(kDeviceUnknownKey);
    auto& transports = channel.Transports();
    // Returns the key's transport, opening and adding one only when none exists. Opening can throw
    // SystemError, which both callers turn into a result carrying its code.
    const auto findOrMake = [&] {
        return transports.FindOrAdd(*key, [&] { return CMessageTransport::OpenForService(*key); });
    };

    switch (code) {
        case channel::CMD_ADD_MONITOR:
            try {
                return Result(findOrMake() ? kDeviceSucceeded : kDeviceUnknownKey);
            } catch (const platform::SystemError& error) {
                return Result(error.code());
            }
        case channel::CMD_REMOVE_MONITOR: {
            std::shared_ptr<CMessageTransport> transport = transports.Remove(*key);
            if (!transport) return Result(kDeviceUnknownKey);
            // A controller's record still holding the queue keeps it in the pool.
            if (transport.use_count() > 1) transports.Add(transport);
            return Result(kDeviceSucceeded);
        }
        case channel::CMD_PNP_CONNECT: {
            const auto priority = channel::ReadU32(arguments[2]);
            const auto kind = channel::ReadU32(arguments[3]);
            auto identity = channel::IdentityInfo::Deserialize(arguments[4]);
            if (!priority || !kind || !identity) return std::nullopt;
            // The claim from the packet is checked against what the system reports about the
            // caller; a process that cannot be looked up is denied.
            const auto facts = FactsOfProcess(channel.ClientProcessId());
            if (!facts || !ClaimIsTrue(*identity, *facts)) return Result(kDeviceAccessDenied);
            std::shared_ptr<CMessageTransport> transport;
            try {
                transport = findOrMake();
            } catch (const platform::SystemError& error) {
                return Result(error.code());
            }
            if (!transport) return Result(kDeviceUnknownKey);
            ConnectionRecord record;
            record.transport = std::move(transport);
            record.priority = *priority;
            record.kind = *kind;
            record.identity = std::move(*identity);
            // Session and process come from the channel, not from the claimed identity.
            record.sessionId = channel.ClientSessionId();
            record.processId = channel.ClientProcessId();
            sensors_.Offer(record.sessionId, record);
            return Result(kDeviceSucceeded);
        }
        case channel::CMD_PNP_DISCONNECT: {
            // Find, not FindOrAdd: a disconnect never creates a transport.
            const std::shared_ptr<CMessageTransport> transport = transports.Find(*key);
            if (!transport) return Result(kDeviceUnknownKey);
            sensors_.Withdraw(channel.ClientSessionId(), transport);
            return Result(kDeviceSucceeded);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace tarvos::ticketsvc
