// DriveUi's exports: each builds its own file manager (or asks DriveMgr afresh) and lets no
// exception out.

#include <algorithm>

#include "driveui/driveui.h"
#include "operations.h"
#include "platform/export_guard.h"
#include "psd_file_manager.h"
#include "ui_log.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace {

using tarvos::driveui::CPSDFileManager;
using tarvos::driveui::ExportTrace;
using tarvos::driveui::LogLine;

constexpr tarvos::platform::FallbackStatuses<int32_t> kFailed{DU_FAILED, DU_FAILED};

template <typename Body>
int32_t Guarded(Body&& body) {
    return tarvos::platform::GuardStatus(kFailed, std::forward<Body>(body));
}

}  // namespace

DU_API int32_t GETPSDStatus(char16_t* buffer, int32_t size) {
    const ExportTrace trace("GETPSDStatus");
    return Guarded([&] {
        const CPSDFileManager manager;
        const char16_t* text = CAgent::GetLangStrByKey(manager.IsOpenFresh() ? u"Tray_Close_Coffer"
                                                                             : u"Tray_Open_Coffer");
        if (text == nullptr || buffer == nullptr || size <= 0) return DU_OK;
        const std::u16string_view view(text);
        const size_t count = std::min(view.size(), static_cast<size_t>(size - 1));
        std::copy_n(view.begin(), count, buffer);
        buffer[count] = 0;
        return DU_OK;
    });
}

DU_API void PSDOpenClose(int32_t, int32_t open) {
    const ExportTrace trace("PSDOpenClose");
    Guarded([&] {
        CPSDFileManager manager;
        if (manager.InitImpl(false, 0) != 0) {
            LogLine("PSDOpenClose InitImpl failed");
            return DU_NO_COFFER;
        }
        if ((open & 0xFF) != 0) {
            // The operation shows a Coffer it opened; one that was open already is shown here,
            // so the file manager is asked once either way.
            const bool wasOpen = manager.IsOpenCached();
            const int32_t result = tarvos::driveui::PSDOpenOperation(&manager, 0);
            if (result == DU_OK && wasOpen) tarvos::driveui::ShowOpenCoffer(manager, false);
            return result;
        }
        const int32_t result = tarvos::driveui::PSDCloseOperation(&manager, 0);
        if (result == DU_OK) manager.Show(0, u"psdClosed", MB_OK | MB_ICONINFORMATION);
        return result;
    });
}

DU_API int32_t PSDOpenWithExplorer(void) {
    const ExportTrace trace("PSDOpenWithExplorer");
    Guarded([] {
        CPSDFileManager manager;
        if (manager.IsOpenFresh()) return tarvos::driveui::ShowOpenCoffer(manager, true);
        PSDOpenClose(0, 1);
        return DU_OK;
    });
    return 0;
}

DU_API void PSDClose(void) {
    const ExportTrace trace("PSDClose");
    Guarded([] {
        PSDSetting setting{};
        if (CofferProperties(&setting) != 0) {
            LogLine("PSDClose CofferProperties failed");
            return DU_FAILED;
        }
        setting.imagePath[259] = 0;
        if (setting.closed == 0 && setting.imagePath[0] != 0) CofferOpenorClose(setting.imagePath);
        return DU_OK;
    });
}

DU_API int32_t PSDCurrentDrive(void) {
    const ExportTrace trace("PSDCurrentDrive");
    return Guarded([] { return static_cast<int32_t>(CPSDFileManager().DriveLetterFresh()); });
}

DU_API int32_t Security_PostOpenPSD(int32_t flag) {
    const ExportTrace trace("Security_PostOpenPSD");
    return Guarded([&] {
        CPSDFileManager manager;
        return tarvos::driveui::ShowOpenCoffer(manager, flag != 0);
    });
}
