#pragma once
// What other programs and the plug-ins say to the resident: its hidden dialog, found by its
// caption, and the messages it takes.

#include <cstdint>

namespace tarvos::trayagent {

inline constexpr char16_t kHiddenDialogClass[] = u"#32770";
inline constexpr char16_t kHiddenDialogCaption[] = u"_TRV_HIDDER_DLG_";

enum TrayMessage : uint32_t {
    kMsgSetIcon = 40962,  // lParam: a TrayIcon
    kMsgOpenWidget = 40966,
    kMsgQuit = 40968,
    kMsgCarryOutSlot = 40973,  // wParam: slot 0-9; lParam: 0 tray menu, else widget
    kMsgGetConfig = 41060,     // in-process only
};

// Codes the plug-ins are told.
inline constexpr uint32_t kNotifyMenuChoice = 40977;     // first: the item's Module text
inline constexpr uint32_t kNotifyWidgetChoice = 40980;   // the same from the widget
inline constexpr uint32_t kNotifySessionChange = 40983;  // first: WTS event, second: session

// The icons 40962 chooses. An icon handle of another process means nothing here, so the message
// names one of the resident's own themed icons; any other value keeps the icon shown.
enum TrayIcon : int64_t {
    kTrayIconDefault = 0,     // "tarvos-tray"
    kTrayIconCofferOpen = 1,  // "tarvos-tray-open"
};

}  // namespace tarvos::trayagent
