// Runs the initialisation when a process loads HostEnv.dll (only the library carries this file; the
// tests run the initialisation themselves, in a machine root of their own).

#include <filesystem>

#include "initialisation.h"
#include "platform/machine_root.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
    try {
        // A machine without its root folder has no settings to bring up to date, and loading the
        // library must not create one.
        std::error_code ec;
        if (!std::filesystem::is_directory(tarvos::platform::MachineRoot(), ec)) return;
    } catch (...) {
        return;
    }
    tarvos::hostenv::RunInitialisation();
}

}  // namespace
