#pragma once
// Window handles: an opaque non-zero integer per window, for callers that pass windows as "long"
// values (owners of message boxes and dialogs). 0 is no window. A handle is never reused within a
// process, so a stale handle finds nothing.

#include "uiframe/export.h"

class QWidget;

namespace uiframe {

// The handle of a window, made on first use. 0 for null.
UIFRAME_API long HandleOf(QWidget* window);
// The window of a handle, or null when it is unknown or the window is gone.
UIFRAME_API QWidget* WindowOf(long handle);

}  // namespace uiframe
