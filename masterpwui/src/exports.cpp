// MasterPwUi's exports: no exception leaves them.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "authgate/auth_gate.h"
#include "masterpwui/masterpwui.h"
#include "platform/com/initialize.h"
#include "platform/export_guard.h"
#include "platform/registry.h"
#include "produtil/product_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"
#include "windows.h"

namespace {

using tarvos::masterpwui::CInitialMasterPswd;
using tarvos::masterpwui::ConChangeMasterPswd;
namespace com = tarvos::platform::com;
namespace registry = tarvos::platform::registry;

constexpr uint32_t kModalStyle = 0x00CA0000;  // caption, system menu, minimise box

// The embedded view: made on the first TRV_ChangePswdView, then only shown and hidden. It lives
// until the process ends, with the host's windows.
std::optional<CInitialMasterPswd>& EmbeddedView() {
    // A function-local static, built on first use. The optional stays empty until
    // TRV_ChangePswdView makes the view, so TRV_MasterPswd_Check answers 0 before then.
    static std::optional<CInitialMasterPswd> view;
    return view;
}

// What an export answers when something unexpected stops it.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
    // Both fallback statuses get the same value, so an export answers failure whichever one
    // GuardStatus picks.
    return tarvos::platform::GuardStatus(
        tarvos::platform::FallbackStatuses<Result>{failure, failure}, std::forward<Body>(body));
}

template <typename Window>
void RunModal(const char16_t* frame) {
    const CProductUiSession session(frame);
    // When the UI session is not ready, the window is not built and the caller gets no sign of it.
    if (!session.Ready()) return;
    const std::u16string title = ProductUtility::GetName(0, false);
    Window window;
    window.DoModal(frame, nullptr, title.c_str(), nullptr, kModalStyle);
}

}  // namespace

TRV_API void TRV_ShowChangeMasterPswd(void) {
    Guarded(0, [] {
        RunModal<ConChangeMasterPswd>(tarvos::masterpwui::kChangeFrame);
        return 0;
    });
}

TRV_API void TRV_ShowInitPswd(void) {
    Guarded(0, [] {
        RunModal<CInitialMasterPswd>(tarvos::masterpwui::kInitialFrame);
        return 0;
    });
}

TRV_API int32_t TRV_ChangePswdView(long owner, XWnd* parent, const XRect* rect,
                                   const TRV_ControlRef* /*backButton*/,
                                   const TRV_ControlRef* callerButton,
                                   const TRV_ControlRef* /*cancelButton*/, int32_t showCommand) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        auto& view = EmbeddedView();
        if (!view) {
            // The host runs the UI application; the layout may still need loading.
            const CProductUiSession session(tarvos::masterpwui::kInitialFrame);
            // Leaving the optional empty here lets the next call try again. If ShowView's Create
            // fails instead, the view exists without a window, and ShowView retries the creation
            // on the next call.
            if (!session.Ready()) return 0;
            view.emplace();
        }
        return view->ShowView(owner, parent, rect, callerButton, showCommand);
    });
}

TRV_API int32_t TRV_MasterPswd_Check(void) {
    return Guarded<int32_t>(0, [] {
        auto& view = EmbeddedView();
        return view ? view->Check() : 0;
    });
}

TRV_API void TRV_MasterPswd_Save(void) {}

TRV_API int32_t TRV_ConsolePluginAuth(void) {
    return 1;
}

TRV_API int32_t TRV4ConsolePluginAuth(void) {
    return Guarded<int32_t>(0, [] {
        // CoUninitialize runs only when this call's initialisation returned a non-negative result
        // (S_OK or S_FALSE). A thread already in another apartment gets a negative result, and
        // nothing is undone for it.
        const bool initialised = com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED) >= 0;
        int32_t allowed = 0;
        {
            std::unique_ptr<IAuthGate> gate;
            if (authgate::CreateAuthGate(gate) == com::S_OK && gate) {
                // The result starts as refused, so a gate that never writes it denies entry.
                int32_t result = authgate::kAuthRefused;
                int32_t endCode = 0;
                gate->ASF_Authentication(0, &result, &endCode, -1);
                // Any result other than refused admits the person.
                allowed = result == authgate::kAuthRefused ? 0 : 1;
            }
        }
        if (initialised) com::CoUninitialize();
        return allowed;
    });
}

TRV_API int32_t TRV_IsRebootAfterInstall(void) {
    // On an unexpected failure the export reports no pending reboot.
    return Guarded<int32_t>(1, [] {
        registry::Key key;
        if (registry::Key::Open(registry::Root::kCurrentUser,
                                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                registry::kQueryValue | registry::kView32, key) != 0) {
            // A RunOnce key that cannot be opened counts as nothing pending.
            return 1;
        }
        registry::Value value;
        // Only the value's presence matters; its content is not read.
        return key.QueryValue(u"IsTarvosReboot", value) == 0 ? 0 : 1;
    });
}
