#pragma once
// Command codes of the command channel and message types of the notification queues.

#include <cstdint>

namespace tarvos::channel {

enum CommandCode : uint32_t {
    CMD_CONNECT = 1,
    CMD_GET_SELF_TICKET = 2,
    CMD_APPLY_TICKET = 3,
    CMD_RELEASE_TICKET = 4,
    CMD_GET_TICKET = 5,
    CMD_SET_TICKET_INFO = 6,
    CMD_GET_TICKET_INFO = 7,
    CMD_PNP_CONNECT = 8,
    CMD_PNP_DISCONNECT = 9,
    CMD_ADD_MONITOR = 10,
    CMD_REMOVE_MONITOR = 11,
    CMD_DO_OPERATION = 12,
};

inline constexpr bool IsKnownCommand(uint32_t code) {
    return code >= CMD_CONNECT && code <= CMD_DO_OPERATION;
}

enum MessageType : uint32_t {
    MSG_SENSOR_STATUS = 1,
    MSG_DEACTIVATED = 2,
    MSG_SENSOR_REMOVED = 5,
    MSG_SENSOR_ARRIVED = 6,
};

}  // namespace tarvos::channel
