#pragma once
// The tray's plug-in libraries: loaded and started in file order, told about session changes and
// menu choices, stopped and unloaded when the resident ends.
//
// Exports (C linkage):
//   int32_t InitProc(int32_t ready)          0 lets the start-up go on
//   void NotifyProc(uint32_t code, uintptr_t first, intptr_t second)
//   void UninitProc(int32_t ready)

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/module.h"
#include "tray_config.h"
#include "tray_messages.h"

namespace tarvos::trayagent {

using PluginInit = int32_t(int32_t ready);
using PluginNotify = void(uint32_t code, uintptr_t first, intptr_t second);
using PluginUninit = void(int32_t ready);

// A start-up failure shown to the user with its text.
class TrayFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads each plug-in and calls its InitProc with the ready flag. Throws TrayFailure when a
    // module does not load or has no InitProc; false when an InitProc refused (the later plug-ins
    // are not started).
    bool Start(const std::vector<PluginEntry>& plugins, bool ready);
    // Every started plug-in's NotifyProc, in order (plug-ins without one are skipped).
    void Notify(uint32_t code, uintptr_t first, intptr_t second) const;
    // Every started plug-in's UninitProc with the ready flag, then the modules are unloaded.
    void Stop(bool ready);

    size_t size() const { return started_.size(); }

private:
    struct Started {
        platform::Module module;
        PluginNotify* notify = nullptr;
        std::string uninitProc;
    };
    std::vector<Started> started_;
};

}  // namespace tarvos::trayagent
