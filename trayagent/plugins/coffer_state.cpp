// TrayCofferState.dll: the tray plug-in that shows whether the Coffer is open in the tray icon.
// It asks DriveMgr's GetCofferStatus when it starts, every five seconds, and after every menu
// choice or session change the resident tells it about, and sends the resident the icon for the
// state when the state changed.

#include <QTimer>
#include <cstdint>
#include <memory>

#include "platform/module.h"
#include "platform/window_messages.h"
#include "tray_messages.h"

namespace {

using namespace tarvos;
using namespace tarvos::trayagent;

using CofferStatus = int32_t();
constexpr int32_t kCofferOpen = 2;
constexpr int kPollMs = 5000;

struct Watch {
    platform::Module driveMgr;
    CofferStatus* status = nullptr;
    QTimer timer;
    int64_t shown = -1;
};

std::unique_ptr<Watch> watch;

void Check() {
    if (watch == nullptr || watch->status == nullptr) return;
    const int64_t icon = watch->status() == kCofferOpen ? kTrayIconCofferOpen : kTrayIconDefault;
    if (icon == watch->shown) return;
    if (platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption, kMsgSetIcon, 0,
                                       icon))
        watch->shown = icon;
}

}  // namespace

extern "C" {

// Without DriveMgr the plug-in stays idle: the tray works on without the Coffer's state.
__attribute__((visibility("default"))) int32_t TSR_CofferStateInit(int32_t) {
    watch = std::make_unique<Watch>();
    watch->driveMgr = platform::Module::Load("DriveMgr.dll");
    if (watch->driveMgr) watch->status = watch->driveMgr.EntryAs<CofferStatus>("GetCofferStatus");
    if (watch->status == nullptr) return 0;
    QObject::connect(&watch->timer, &QTimer::timeout, [] { Check(); });
    watch->timer.start(kPollMs);
    // The resident's dialog is made after the plug-ins: the first look waits for the loop.
    QTimer::singleShot(0, [] { Check(); });
    return 0;
}

__attribute__((visibility("default"))) void TSR_CofferStateNotify(uint32_t, uintptr_t, intptr_t) {
    Check();
}

__attribute__((visibility("default"))) void TSR_CofferStateUninit(int32_t) {
    watch.reset();
}
}
