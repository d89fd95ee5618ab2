#pragma once
// The receiver of a window's events. Window classes derive from XWnd and CEventSink and override
// these, in this order. Event codes: uiframe/events.h.

#include <cstdint>
#include <string_view>

#include "uiframe/export.h"

class UIFRAME_API CEventSink {
public:
    virtual ~CEventSink() = default;

    // An event of the named control (empty for the window itself). The answer matters for the
    // creation (non-zero refuses it) and the close request (1 lets the window close); the base
    // answers 1 to a close request and 0 to everything else.
    virtual long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                             int64_t param2);
    // Enter and Esc pressed in the window (whichever control has the focus).
    virtual void OnEnter();
    virtual void OnEsc();
};
