#pragma once
// The UI automation channel: with TARVOS_UI_AUTOMATION naming a Unix socket path, the program
// serves the line protocol of the README there, to processes of its own account only. Any Qt
// program may call EnableUiAutomation after making its QApplication; XApp::InitInstance does.

#include "uiframe/export.h"

namespace uiframe {

// Starts the channel when the variable is set (nothing otherwise). False when it is set but the
// channel cannot be served (folder not owner-only, path taken by something else); the reason goes
// to standard error. Calling it again while it runs does nothing.
UIFRAME_API bool EnableUiAutomation();
// Stops the channel and removes its socket.
UIFRAME_API void DisableUiAutomation();

}  // namespace uiframe
