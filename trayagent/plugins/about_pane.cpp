// TrayAboutPane.dll: the tray plug-in that carries out the menu items of the About box and help.
// Such an item (a type that starts nothing) names AboutPane.dll's entry point as its Module; when
// the resident reports the choice, the plug-in loads AboutPane.dll from the product folder and
// calls that entry. A choice naming anything else is not its business.

#include <cstdint>
#include <string_view>

#include "platform/module.h"
#include "platform/text.h"
#include "tray_messages.h"

namespace {

using namespace tarvos;
using namespace tarvos::trayagent;

// The entries a tray item may name, as AboutPane.dll exports them (each without arguments; the
// results are not looked at).
constexpr std::string_view kEntries[] = {"About_Show", "OpenHelp", "OnlineSupport", "LiveUpdate",
                                         "WhatIsNew_TSR"};

void Call(std::string_view entry) {
    const platform::Module aboutPane = platform::Module::Load("AboutPane.dll");
    if (!aboutPane) return;
    // Every entry is called as returning a 32-bit value, which the callee may leave unset.
    if (auto* call = aboutPane.EntryAs<int32_t()>(std::string(entry).c_str())) call();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t TSR_AboutPaneInit(int32_t) {
    return 0;
}

__attribute__((visibility("default"))) void TSR_AboutPaneNotify(uint32_t code, uintptr_t first,
                                                                intptr_t) {
    if ((code != kNotifyMenuChoice && code != kNotifyWidgetChoice) || first == 0) return;
    const std::string module = platform::WideToUtf8(reinterpret_cast<const char16_t*>(first));
    for (const std::string_view entry : kEntries) {
        if (module == entry) Call(entry);
    }
}

__attribute__((visibility("default"))) void TSR_AboutPaneUninit(int32_t) {}
}
