#pragma once
// The events UiFrame delivers to a window's CEventSink::OnXWndEvent (control name, event code,
// first and second parameter). Window events carry an empty control name.

#include <cstdint>

#include "uiframe/win_constants.h"

namespace uiframe {

// A click on a button, check box or radio button (parameters 0, 0 from the user; DeliverEvent
// can pass others).
inline constexpr uint32_t kEventClick = 4;
// Slider: the user took the thumb, let it go, or the value changed by the user.
inline constexpr uint32_t kEventSliderTrackStart = 14;
inline constexpr uint32_t kEventSliderTrackEnd = 15;
inline constexpr uint32_t kEventSliderValue = 16;
// List: the selected row changed (first parameter: the row, -1 for none).
inline constexpr uint32_t kEventListSelection = 23;
// The window was created (answer non-zero to refuse the creation) / is being destroyed.
inline constexpr uint32_t kEventCreate = 0x9001;
inline constexpr uint32_t kEventDestroy = 0x9002;
// The window is asked to close (first parameter: the reason below); answer 1 to let it close.
inline constexpr uint32_t kEventCloseRequest = 0x9010;
// A timer of XWnd::SetTimer ticked (first parameter: its identifier).
inline constexpr uint32_t kEventTimer = 0x9113;

// Reasons of a close request.
inline constexpr int64_t kCloseByUser = 0;     // the title bar's close button, Alt+F4
inline constexpr int64_t kCloseByProgram = 1;  // XWnd::Close
inline constexpr int64_t kCloseBySystem = 2;   // the session or the program ends

// WM_COMMAND (0x0111): the first parameter is (notification << 16) | control id, the second 0.
// Notifications: CBN_SELCHANGE (1) when the user picks a combo entry, EN_CHANGE (0x300) when an
// edit's text changed (also by the program), BN_CLICKED (0) beside kEventClick.
// WM_WTSSESSION_CHANGE (0x02B1): first parameter the session event, second the session id.
// WM_ACTIVATEAPP (0x001C): first parameter 1 when the program became active, 0 when it lost it.

}  // namespace uiframe
