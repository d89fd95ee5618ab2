#pragma once
// A desktop handler for tests: made the machine's "opener" setting, it records every address it is
// asked to open, one a line, instead of opening it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"

namespace tarvos::testing {

class RecordingDesktopOpener {
public:
    explicit RecordingDesktopOpener(const TempMachineRoot& machine);

    // The addresses opened so far, once the handler has written count of them or after a few
    // seconds (each handler runs on its own, so their order is any).
    std::vector<std::string> Opened(size_t count) const;

private:
    std::filesystem::path record_;
};

}  // namespace tarvos::testing
