#pragma once
// Keys and kernel-object names of the command channel and of the notification queues.
//
// A channel is named by a ChannelKey: (0, 0) is the main channel every account may open, (pid, 0)
// the channel the service makes for one client process. Every object of a channel is named
// "Global\TS_CommandTransport_<suffix>_LUID<High><Low>" (eight upper-case hex digits each); the
// rendezvous event of one transfer "Global\TS_CommandTransport_LUID<id High><id Low>"; the
// objects of a notification queue "Global\ConnectSensor_<suffix>_LUID<monitor id><process id>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvos::channel {

struct ChannelKey {
    uint32_t low = 0;
    uint32_t high = 0;

    bool IsMain() const { return low == 0 && high == 0; }
    bool operator==(const ChannelKey&) const = default;
};

inline constexpr ChannelKey kMainChannelKey{0, 0};
inline ChannelKey ProcessChannelKey(uint32_t processId) {
    return {processId, 0};
}

// One notification queue: the client process and the monitor id it chose.
struct MonitorKey {
    uint32_t processId = 0;
    uint32_t monitorId = 0;

    bool operator==(const MonitorKey&) const = default;
};

// Both travel as 8 bytes: Low (process id) first.
std::array<std::byte, 8> KeyBytes(ChannelKey key);
std::array<std::byte, 8> KeyBytes(MonitorKey key);
std::optional<ChannelKey> ChannelKeyFrom(std::span<const std::byte> bytes);
std::optional<MonitorKey> MonitorKeyFrom(std::span<const std::byte> bytes);

namespace suffix {
inline constexpr std::string_view kSection = "FLMEM_CMD";
inline constexpr std::string_view kExecute = "EVENT_CMD_EXECUTE";
inline constexpr std::string_view kClientDone = "EVENT_CMD_CLIENT_DONE";
inline constexpr std::string_view kServerDone = "EVENT_CMD_SERVER_DONE";
inline constexpr std::string_view kFinish = "EVENT_CMD_FINISH";
inline constexpr std::string_view kAlive = "EVENT_CHK_ALIVE";
inline constexpr std::string_view kClientMutex = "MUTEX_CMD";
// Held by the serving thread while it serves: a service that was killed leaves its objects behind
// with "EVENT_CHK_ALIVE" still set, but its threads' mutexes abandoned.
inline constexpr std::string_view kServing = "MUTEX_SRV";

inline constexpr std::string_view kQueueMutex = "MUTEX";
inline constexpr std::string_view kQueueHasMessage = "EVENT_HASMESSAGE";
inline constexpr std::string_view kQueueSection = "FLMEM";
}  // namespace suffix

std::u16string CommandObjectName(ChannelKey key, std::string_view objectSuffix);
std::u16string RendezvousName(uint64_t transferId);
std::u16string QueueObjectName(MonitorKey key, std::string_view objectSuffix);

}  // namespace tarvos::channel
