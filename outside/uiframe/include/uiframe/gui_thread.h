#pragma once
// Window work runs on the UI application's thread. Calls from another thread are handed over and
// the caller waits for them (the UI thread must be running its event loop then).

#include <functional>

#include "uiframe/export.h"

namespace uiframe {

// True when called on the UI thread (or when there is no application yet).
UIFRAME_API bool OnGuiThread();
// Runs work on the UI thread and returns when it has run. Exceptions do not cross: work must
// catch its own.
UIFRAME_API void RunOnGuiThread(const std::function<void()>& work);

}  // namespace uiframe
