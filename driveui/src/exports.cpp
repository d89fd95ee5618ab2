// DriveUi's exports: each builds its own file manager (or asks DriveMgr afresh) and lets no
// exception out.

#include <algorithm>

#include "driveui/driveui.h"
#include "file_transfer.h"
#include "operations.h"
#include "platform/export_guard.h"
#include "platform/win_path.h"
#include "produtil/parameters.h"
#include "psd_file_manager.h"
#include "ui_log.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace {

using tarvos::driveui::CPSDFileManager;
using tarvos::driveui::ExportTrace;
using tarvos::driveui::LogLine;

// Both fallback statuses are DU_FAILED, so an exception stopped by Guarded reaches the caller as
// DU_FAILED.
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
        // With no language text, no buffer or a size of 0 or less, the buffer is left as it is and
        // the answer is still DU_OK.
        if (text == nullptr || buffer == nullptr || size <= 0) return DU_OK;
        const std::u16string_view view(text);
        // Copies at most size - 1 characters and then a terminator; e.g. a 16-character text into
        // size 10 gives 9 characters and a 0 at buffer[9].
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
        // Only the low byte decides: open = 0x100 closes the Coffer.
        if ((open & 0xFF) != 0) {
            // The operation shows a Coffer it opened; one that was open already is shown here,
            // so the file manager is asked once either way.
            const bool wasOpen = manager.IsOpenCached();
            const int32_t result = tarvos::driveui::PSDOpenOperation(&manager, 0);
            if (result == DU_OK && wasOpen) tarvos::driveui::ShowOpenCoffer(manager, false);
            return result;
        }
        const int32_t result = tarvos::driveui::PSDCloseOperation(&manager, 0);
        // The information box with psdClosed follows only a successful close.
        if (result == DU_OK) manager.Show(0, u"psdClosed", MB_OK | MB_ICONINFORMATION);
        return result;
    });
}

DU_API int32_t PSDOpenWithExplorer(void) {
    const ExportTrace trace("PSDOpenWithExplorer");
    // The body's status is dropped, and the export answers 0 in every case. A closed Coffer goes
    // through PSDOpenClose(0, 1), which opens and shows it.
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
        // Forces a terminator at the last of 260 characters, so the path passed on ends inside the
        // buffer.
        setting.imagePath[259] = 0;
        // Acts only on a Coffer reported open with a non-empty image path; in any other case it
        // answers DU_OK and does nothing.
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

namespace {

// PSDMoveFile and PSDCopyFile: the list's files into the open Coffer (opened first when closed).
int32_t FilesIntoCoffer(const char16_t* parameter, bool move) {
    CParameters list(move, false, true);
    // A null list counts as 0 accepted and is not parsed.
    const int accepted = parameter == nullptr ? 0 : list.InitCmdLineEx(parameter);
    CPSDFileManager manager;
    const bool ready = manager.InitImpl(false, 0) == 0;
    // A move with nothing accepted, or when InitImpl fails, shows CRYPTMSG_SYSFILE_Coffer and
    // answers 1. A copy in the same state answers 1 and shows nothing.
    if (move && (accepted == 0 || !ready)) {
        manager.Show(0, u"CRYPTMSG_SYSFILE_Coffer", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    if (!ready) return 1;
    if (!manager.IsOpenCached()) {
        if (tarvos::driveui::PSDOpenOperation(&manager, 0) != DU_OK) return 0;
        // Refresh after opening, so that DriveLetterCached reads the newly opened drive and not
        // the state from before.
        manager.Refresh();
    }
    const char16_t letter = manager.DriveLetterCached();
    // With no letter or the letter A, it answers 0 before touching any file.
    if (letter == 0 || letter == u'A') return 0;
    const auto target = tarvos::platform::ToHostPath(std::u16string(1, letter) + u":\\");
    std::vector<std::filesystem::path> sources;
    // Only the first GetCheckedFileCount entries of the list are taken, each turned into a host
    // path.
    for (size_t i = 0; i < list.GetCheckedFileCount(); ++i) {
        sources.push_back(tarvos::platform::ToHostPath(list[i]));
    }
    // Each existing target asks PSD_ReplaceFileInCoffer, and only Yes replaces it. The
    // TransferResult is dropped, so the answer is 1 however many files failed.
    tarvos::driveui::TransferInto(sources, target, move, [&manager](const auto&) {
        return manager.Show(0, u"PSD_ReplaceFileInCoffer", MB_YESNO | MB_ICONQUESTION) == IDYES;
    });
    return 1;
}

}  // namespace

DU_API int32_t PSDMoveFile(const char16_t* parameter) {
    const ExportTrace trace("PSDMoveFile");
    // Fallback statuses 0, 0 make an escaped exception read as the header's 0 and not as
    // DU_FAILED.
    return tarvos::platform::GuardStatus(tarvos::platform::FallbackStatuses<int32_t>{0, 0},
                                         [&] { return FilesIntoCoffer(parameter, true); });
}

DU_API int32_t PSDCopyFile(const char16_t* parameter) {
    const ExportTrace trace("PSDCopyFile");
    return tarvos::platform::GuardStatus(tarvos::platform::FallbackStatuses<int32_t>{0, 0},
                                         [&] { return FilesIntoCoffer(parameter, false); });
}
