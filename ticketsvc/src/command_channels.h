#pragma once
// The service's side of the command channel: the main channel, the channels of the client
// processes, and the dispatch of their commands to the ticket store and the sensor monitor.

#include <memory>

#include "channel/command_packet.h"
#include "channel/command_transport_server.h"
#include "channel/server_channels.h"
#include "sensor_monitor.h"
#include "ticket_store.h"

namespace tarvos::ticketsvc {

// Device commands answer a Win32 error code.
inline constexpr uint32_t kDeviceSucceeded = 0;
inline constexpr uint32_t kDeviceUnknownKey = 87;
inline constexpr uint32_t kDeviceAccessDenied = 5;

class CommandChannels {
public:
    CommandChannels(TicketStore& tickets, SensorMonitor& sensors);
    ~CommandChannels();
    CommandChannels(const CommandChannels&) = delete;
    CommandChannels& operator=(const CommandChannels&) = delete;

    void StartMainChannel();
    void StopMainChannel();
    // Stops every channel, the clients' own included.
    void StopAll();

    channel::ServerChannels& Channels() { return *channels_; }

private:
    bool Dispatch(channel::CCommandTransportServer& channel, channel::CommandPacket& packet);
    std::optional<channel::CommandPacket> HandleDeviceCommand(
        channel::CCommandTransportServer& channel, uint32_t code,
        const channel::ArgumentViews& arguments);

    TicketStore& tickets_;
    SensorMonitor& sensors_;
    std::unique_ptr<channel::ServerChannels> channels_;
};

}  // namespace tarvos::ticketsvc
