#include "private_event.h"

#include <cstdio>
#include <string>

#include "platform/win_error.h"

namespace tarvos::channel::detail {

platform::Event MakePrivateEvent(platform::EventReset reset) {
    // A name already taken was made by someone else: never share it, take another.
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "Local\\TS_Private_%016llX",
                      static_cast<unsigned long long>(platform::AllocateLocallyUniqueId()));
        const std::string narrow(name);
        platform::Event event =
            platform::Event::Create(std::u16string(narrow.begin(), narrow.end()), reset, false);
        if (!event.AlreadyExisted()) return event;
    }
    throw platform::SystemError(platform::kErrorAlreadyExists, "no free name for a private event");
}

}  // namespace tarvos::channel::detail
