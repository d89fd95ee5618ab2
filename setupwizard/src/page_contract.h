#pragma once
// What the wizard asks of the modules its configuration names: the exported procedures' types.

#include <cstdint>

class XWnd;
struct XRect;

namespace tarvos::setupwizard {

// One of the wizard's buttons as UiFrame addresses it: the wizard window and the control's name.
// A page moves the wizard on by delivering a click (event 4) to the Next button, or cancels it
// through the Cancel button; it may enable and disable them.
struct WizardControlRef {
    XWnd* window;
    const char16_t* control;
};

// Shows (command 5) or hides (0) the page: the wizard's window handle, the wizard window (parent
// of the page), the page's rectangle in it, the Back, Next and Cancel buttons. The answer is not
// used.
using PageShowProc = int32_t(long wizardHandle, XWnd* wizard, const XRect* rect,
                             const WizardControlRef* back, const WizardControlRef* next,
                             const WizardControlRef* cancel, int32_t showCommand);
// 0 keeps the person on the page.
using PageCheckProc = int32_t();
using PageSaveProc = void();
// 0 stops the wizard.
using BeforeCheckProc = int32_t();
using FinishActionProc = void();

}  // namespace tarvos::setupwizard
