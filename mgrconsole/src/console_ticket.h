#pragma once
// The console's ticket: the one applied to the console under its own file name, fetched once at
// start through TicketLink and handed on, for ten minutes, to every function the console starts.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvos::mgrconsole {

// How long a handed-on ticket lives.
inline constexpr uint32_t kHandedOnLifetimeMs = 600000;

class ConsoleTicket {
public:
    // Fetches the ticket applied to this process under the tag; without one the handle stays 0
    // and is handed on as such.
    void Fetch(std::u16string_view tag);
    uint64_t handle() const { return handle_; }

    // Applies the ticket to a started program under the tag; false when the service refused.
    bool ApplyToProcess(uint32_t processId, std::u16string_view tag) const;

private:
    uint64_t handle_ = 0;
};

}  // namespace tarvos::mgrconsole
