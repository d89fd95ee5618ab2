#pragma once
// The checks every window of the suite passes, whatever it shows (the window rules in
// outside/uiframe/README.md): keyboard alone reaches every control both ways, every control has
// an accessible name over the automation channel and over AT-SPI, password text reaches neither,
// no text is clipped, and text stands out from its background (4.5:1) in the light and the dark
// scheme. Failures are reported as gtest failures naming the control.
//
// The window belongs to a program started with the automation channel, under
// testing/run-gui-test (tarvos_add_gui_tests runs the tests once more at QT_SCALE_FACTOR=2, so
// clipping is checked at 200% too). With TARVOS_SCREENSHOT_DIR set (and at 100%), a picture of
// the window in each scheme is saved there as <picture>-light.png and <picture>-dark.png.

#include <string>

#include "uiframe/automation_client.h"

namespace tarvos::testing {

struct WindowForPeople {
    uiframe::AutomationClient& program;  // connected; the window is shown
    std::string window;                  // its object name
    std::string picture;                 // screenshot name; none when empty
};

// The lowest text contrast the suite's windows keep.
inline constexpr double kMinimumContrast = 4.5;

void CheckWindowForPeople(const WindowForPeople& window);

}  // namespace tarvos::testing
