#include "plugin_host.h"

#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::trayagent {
namespace {

// LoadLibraryW of the name as given: a bare file name is searched for, a path names its file.
platform::Module LoadAsGiven(const std::u16string& name) {
    if (name.find_first_of(u"\\/:") == std::u16string::npos)
        return platform::Module::Load(platform::WideToUtf8(name));
    try {
        return platform::Module::Load(platform::ToHostPath(name));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

PluginHost::~PluginHost() {
    // Modules still loaded (a start that failed half-way) go without their UninitProc.
    started_.clear();
}

bool PluginHost::Start(const std::vector<PluginEntry>& plugins, bool ready) {
    for (const PluginEntry& plugin : plugins) {
        platform::Module module = LoadAsGiven(plugin.module);
        if (!module) throw TrayFailure("LoadLibrary Failed in TSRPlugin!");
        Started started;
        started.notify = plugin.notifyProc.empty()
                             ? nullptr
                             : module.EntryAs<PluginNotify>(plugin.notifyProc.c_str());
        auto* init =
            plugin.initProc.empty() ? nullptr : module.EntryAs<PluginInit>(plugin.initProc.c_str());
        if (init == nullptr) throw TrayFailure("GetProcAddress Fail in TSRPlugin.Run");
        // A plug-in that refuses its start is not stopped later.
        if (init(ready ? 1 : 0) != 0) return false;
        started.uninitProc = plugin.uninitProc;
        started.module = std::move(module);
        started_.push_back(std::move(started));
    }
    return true;
}

void PluginHost::Notify(uint32_t code, uintptr_t first, intptr_t second) const {
    for (const Started& plugin : started_) {
        if (plugin.notify != nullptr) plugin.notify(code, first, second);
    }
}

void PluginHost::Stop(bool ready) {
    for (Started& plugin : started_) {
        auto* uninit = plugin.uninitProc.empty()
                           ? nullptr
                           : plugin.module.EntryAs<PluginUninit>(plugin.uninitProc.c_str());
        if (uninit != nullptr) uninit(ready ? 1 : 0);
    }
    started_.clear();
}

}  // namespace tarvos::trayagent
