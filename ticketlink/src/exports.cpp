// The PRX_ exports: each builds one request, exchanges it over the process's own channel and reads
// the reply.

#include <cstring>
#include <vector>

#include "channel/command_codes.h"
#include "platform/local_memory.h"
#include "platform/text.h"
#include "proxy_state.h"
#include "ticketlink/ticketlink.h"

namespace tarvos::ticketlink {
namespace {

using channel::CommandPacket;
using channel::IdentityInfo;
using channel::PacketBuilder;

constexpr uint32_t kSucceeded = 0;
constexpr uint32_t kFailed = 1;

// Rebuilds the 64-bit handle from its two words, low first: high 1 and low 2 give 0x100000002.
uint64_t HandleOf(uint32_t low, uint32_t high) {
    return uint64_t(high) << 32 | low;
}

// A null string pointer is sent as an empty string.
std::u16string TextOf(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The serialized caller identity from the shared state; ticket requests and connect requests carry
// it.
std::vector<std::byte> CallerBytes() {
    return State().Caller().Serialize();
}

// Runs one exchange: nullopt when there is no channel or the exchange fails; else the reply's
// arguments (whose views point into *reply).
struct Reply {
    // Holds the reply bytes that arguments views point into; result is the first argument read as
    // a u32.
    CommandPacket packet;
    channel::ArgumentViews arguments;
    uint32_t result = 0;
};

// Opens the channel if needed outside the export lock, then holds the lock only for the exchange
// itself. Exchanges from threads calling exports therefore run one at a time, and parsing happens
// after the lock is released.
std::optional<Reply> Call(const CommandPacket& request) {
    const auto client = State().EnsureChannel();
    if (!client) return std::nullopt;
    Reply reply;
    {
        const std::lock_guard lock(State().ExportLock());
        auto answer = client->Exchange(request);
        if (!answer) return std::nullopt;
        reply.packet = std::move(*answer);
    }
    auto arguments = reply.packet.Arguments();
    // A reply with no arguments, or whose first argument is not a u32, counts as a failed
    // exchange.
    if (!arguments || arguments->empty()) return std::nullopt;
    const auto result = channel::ReadU32((*arguments)[0]);
    if (!result) return std::nullopt;
    reply.arguments = std::move(*arguments);
    reply.result = *result;
    return reply;
}

// A ticket command: 0 when the service answered success (1).
uint32_t TicketOutcome(const std::optional<Reply>& reply) {
    // The service's 1 for success becomes the export's 0, and any other nonzero answer also counts
    // as success; an answer of 0, no channel or a failed exchange gives 1.
    return reply && reply->result != 0 ? kSucceeded : kFailed;
}

uint32_t ApplyTo(uint32_t low, uint32_t high, const IdentityInfo& target, const char16_t* tag,
                 uint32_t lifetimeMs) {
    // Request layout: command, caller identity, handle, target identity, tag, lifetime.
    const auto request = PacketBuilder()
                             .AddU32(channel::CMD_APPLY_TICKET)
                             .AddBytes(CallerBytes())
                             .AddU64(HandleOf(low, high))
                             .AddBytes(target.Serialize())
                             .AddWideString(TextOf(tag))
                             .AddU32(lifetimeMs)
                             .Build();
    return TicketOutcome(Call(request));
}

// Stores the reply's handle (its second argument) when the exchange succeeded.
void StoreHandle(const std::optional<Reply>& reply, uint64_t* handle) {
    if (!reply || handle == nullptr) return;
    uint64_t value = 0;
    // A reply with no handle, or with an unreadable one, stores 0; after a failed exchange the
    // caller's value is left untouched.
    if (reply->arguments.size() > 1) value = channel::ReadU64(reply->arguments[1]).value_or(0);
    *handle = value;
}

PacketBuilder MonitorRequest(uint32_t code, uint32_t monitorId) {
    // The monitor key pairs the caller's process id with the monitor id, so equal monitor ids from
    // different processes give different keys.
    const channel::MonitorKey key{State().Caller().ProcessId(), monitorId};
    const auto keyBytes = channel::KeyBytes(key);
    PacketBuilder builder;
    builder.AddU32(code).AddBytes(keyBytes);
    return builder;
}

uint32_t ServiceAnswer(const std::optional<Reply>& reply) {
    // Passes the service's own code through (0, 87, ...); only an unreachable service or a failed
    // exchange becomes 1.
    return reply ? reply->result : kFailed;
}

}  // namespace
}  // namespace tarvos::ticketlink

using namespace tarvos::ticketlink;

extern "C" {

PRX_API uint32_t PRX_ApplyTicketToSelf(uint64_t* handle, uint32_t lifetimeMs) {
    const auto reply = Call(PacketBuilder()
                                .AddU32(tarvos::channel::CMD_GET_SELF_TICKET)
                                .AddBytes(CallerBytes())
                                .AddU32(lifetimeMs)
                                .Build());
    // The handle is stored whenever a reply came back, even when the service answered failure; it
    // is then whatever the reply held, or 0.
    StoreHandle(reply, handle);
    return TicketOutcome(reply);
}

PRX_API uint32_t PRX_ApplyTicketToProcess(uint32_t handleLow, uint32_t handleHigh,
                                          uint32_t processId, const char16_t* tag,
                                          uint32_t lifetimeMs) {
    IdentityInfo target;
    target.SetProcessId(processId);
    // Each ApplyTo export sets just one field of the target identity and leaves the rest of the
    // request to ApplyTo.
    return ApplyTo(handleLow, handleHigh, target, tag, lifetimeMs);
}

PRX_API uint32_t PRX_ApplyTicketToSession(uint32_t handleLow, uint32_t handleHigh,
                                          uint32_t sessionId, const char16_t* tag,
                                          uint32_t lifetimeMs) {
    IdentityInfo target;
    target.SetSessionId(sessionId);
    return ApplyTo(handleLow, handleHigh, target, tag, lifetimeMs);
}

PRX_API uint32_t PRX_ApplyTicketToAccount(uint32_t handleLow, uint32_t handleHigh,
                                          const char16_t* accountName, const char16_t* tag,
                                          uint32_t lifetimeMs) {
    IdentityInfo target;
    target.SetAccountName(TextOf(accountName));
    return ApplyTo(handleLow, handleHigh, target, tag, lifetimeMs);
}

PRX_API uint32_t PRX_ApplyTicketToModule(uint32_t handleLow, uint32_t handleHigh,
                                         const char16_t* modulePath, const char16_t* tag,
                                         uint32_t lifetimeMs) {
    IdentityInfo target;
    target.SetModulePath(TextOf(modulePath));
    return ApplyTo(handleLow, handleHigh, target, tag, lifetimeMs);
}

PRX_API uint32_t PRX_GetTicket(uint64_t* handle, const char16_t* tag, uint32_t lifetimeMs) {
    const auto reply = Call(PacketBuilder()
                                .AddU32(tarvos::channel::CMD_GET_TICKET)
                                .AddBytes(CallerBytes())
                                .AddWideString(TextOf(tag))
                                .AddU32(lifetimeMs)
                                .Build());
    StoreHandle(reply, handle);
    return TicketOutcome(reply);
}

PRX_API uint32_t PRX_ReleaseTicket(uint32_t handleLow, uint32_t handleHigh) {
    return TicketOutcome(Call(PacketBuilder()
                                  .AddU32(tarvos::channel::CMD_RELEASE_TICKET)
                                  .AddBytes(CallerBytes())
                                  .AddU64(HandleOf(handleLow, handleHigh))
                                  .Build()));
}

PRX_API uint32_t PRX_SetTicketInfo(uint32_t handleLow, uint32_t handleHigh, const void* data,
                                   uint32_t size) {
    PacketBuilder builder;
    builder.AddU32(tarvos::channel::CMD_SET_TICKET_INFO)
        .AddBytes(CallerBytes())
        .AddU64(HandleOf(handleLow, handleHigh));
    // With data, size bytes are read from it; a null data pointer goes to AddZeros with the same
    // size instead of being read.
    if (data != nullptr) {
        builder.AddBytes({static_cast<const std::byte*>(data), size});
    } else {
        builder.AddZeros(size);
    }
    return TicketOutcome(Call(builder.Build()));
}

PRX_API uint32_t PRX_GetTicketInfo(uint32_t handleLow, uint32_t handleHigh, void** data,
                                   uint32_t* size) {
    const auto reply = Call(PacketBuilder()
                                .AddU32(tarvos::channel::CMD_GET_TICKET_INFO)
                                .AddBytes(CallerBytes())
                                .AddU64(HandleOf(handleLow, handleHigh))
                                .Build());
    if (!reply) return kFailed;
    // With no second reply argument, bytes stays empty, so a zero-byte allocation is still made
    // for *data.
    std::span<const std::byte> bytes;
    if (reply->arguments.size() > 1) bytes = reply->arguments[1];
    if (data != nullptr) {
        // The caller owns the block and frees it with LocalFree; it is allocated even when the
        // service answered failure.
        void* block = tarvos::platform::LocalAlloc(bytes.size());
        if (block == nullptr) return kFailed;
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        *data = block;
    }
    // The size is written even without data, so a caller can ask for the length alone.
    if (size != nullptr) *size = uint32_t(bytes.size());
    return TicketOutcome(reply);
}

PRX_API uint32_t PRX_PnpRegisterMonitor(uint32_t monitorId, PRX_NotificationCallback callback,
                                        uint32_t context) {
    // Opens the channel first, outside the lock, as Call does.
    if (!State().EnsureChannel()) return kFailed;
    {
        const std::lock_guard lock(State().ExportLock());
        // The transport is found or opened and started under the export lock; the add request goes
        // to the service only after the receiver has started.
        const auto transport = State().FindOrOpenMonitor(monitorId);
        if (!transport) return kFailed;
        // A second registration of the same id keeps the first callback.
        if (!transport->StartReceiving(callback, context)) return kFailed;
    }
    return ServiceAnswer(Call(MonitorRequest(tarvos::channel::CMD_ADD_MONITOR, monitorId).Build()));
}

PRX_API uint32_t PRX_PnpUnregisterMonitor(uint32_t monitorId) {
    // The monitor is taken out of the shared state before the service is told; an unknown id fails
    // with no exchange.
    const auto transport = State().TakeMonitor(monitorId);
    if (!transport) return kFailed;
    // The service's answer is returned, but the receiver stops whatever that answer was.
    const uint32_t answer =
        ServiceAnswer(Call(MonitorRequest(tarvos::channel::CMD_REMOVE_MONITOR, monitorId).Build()));
    // From inside the callback too: the receiving thread then ends by itself.
    transport->StopReceiving();
    return answer;
}

PRX_API uint32_t PRX_PnpConnect(uint32_t monitorId, uint32_t priority, uint32_t kind) {
    auto builder = MonitorRequest(tarvos::channel::CMD_PNP_CONNECT, monitorId);
    // Connect requests put the priority, the kind and the caller identity after the monitor key.
    builder.AddU32(priority).AddU32(kind).AddBytes(CallerBytes());
    return ServiceAnswer(Call(builder.Build()));
}

PRX_API uint32_t PRX_PnpDisconnect(uint32_t monitorId) {
    return ServiceAnswer(
        Call(MonitorRequest(tarvos::channel::CMD_PNP_DISCONNECT, monitorId).Build()));
}

PRX_API uint32_t PRX_DoCommandOperation(uint32_t operation, const void* data, uint32_t size) {
    PacketBuilder builder;
    // Unlike the ticket exports, this request carries no caller identity: only the command, the
    // operation and its data.
    builder.AddU32(tarvos::channel::CMD_DO_OPERATION).AddU32(operation);
    if (data != nullptr) {
        builder.AddBytes({static_cast<const std::byte*>(data), size});
    } else {
        builder.AddZeros(size);
    }
    return ServiceAnswer(Call(builder.Build()));
}

}  // extern "C"
