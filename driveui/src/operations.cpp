/*
 * Runs the open and close steps on the current account's Coffer for the UI. Both steps first make
 * sure there is a manager with a current entry, telling the user when there is not. Both then read
 * the cached state, so a Coffer that is already open (or already closed) returns DU_OK without
 * going further. Opening calls the injected authenticator before DriveMgr opens the image, then
 * shows the new drive root in the file manager. Closing asks the user to confirm when
 * IsPSDLockable reports 0.
 */
#include "operations.h"

#include <memory>

#include "authgate/auth_gate.h"
#include "driveui/driveui.h"
#include "platform/com/initialize.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "ui_log.h"
#include "uiframe/win_constants.h"

namespace tarvos::driveui {

namespace com = platform::com;

int32_t AuthenticateWithAuthGate(long owner) {
    // The COM scope must outlive every call on the gate, so it is declared first and is destroyed
    // after the gate.
    const com::ComScope use;
    std::unique_ptr<IAuthGate> gate;
    if (!use.ok() || authgate::CreateAuthGate(gate) != com::S_OK) return DU_FAILED;
    // result starts at 1, so only an explicit kAuthOk written by the call counts as accepted; any
    // other HRESULT or result means not authenticated.
    int32_t result = 1;
    int32_t endCode = 0;
    const com::HRESULT hr =
        gate->ASF_Authentication(static_cast<int32_t>(owner), &result, &endCode, -1);
    if (hr != com::S_OK || result != authgate::kAuthOk) return DU_NOT_AUTHENTICATED;
    return DU_OK;
}

int32_t ShowOpenCoffer(CPSDFileManager& manager, bool skipCheck) {
    const char16_t letter = manager.DriveLetterFresh();
    // With skipCheck the missing letter is not logged, but the function still returns 1 because
    // there is no drive to show.
    if (!skipCheck && letter == 0) {
        LogLine("Security_PostOpenPSD the Coffer is not open");
        return 1;
    }
    if (letter == 0) return 1;
    try {
        // A letter such as u'E' becomes "E:\", which is turned into a host path; a conversion
        // failure returns 1 and does not throw.
        const auto folder = platform::ToHostPath(std::u16string(1, letter) + u":\\");
        return platform::ShowFoldersInFileManager({folder}) ? 0 : 1;
    } catch (const platform::SystemError&) {
        return 1;
    }
}

namespace {

// Without a manager or an account's Coffer the user is told so; true then.
bool TellNoCoffer(const CPSDFileManager* manager, long owner) {
    if (manager != nullptr && manager->Current() != nullptr) return false;
    if (manager == nullptr) {
        ShowLanguageMessage(owner, u"PSDMSG_CANTFINDPSD", MB_OK | MB_ICONERROR);
    } else {
        manager->Show(owner, u"PSDMSG_CANTFINDPSD", MB_OK | MB_ICONERROR);
    }
    return true;
}

}  // namespace

int32_t PSDOpenOperation(CPSDFileManager* manager, long owner, const Authenticator& authenticate) {
    if (TellNoCoffer(manager, owner)) return DU_NO_COFFER;
    // Uses the cached state from the last refresh, open or close; a Coffer the manager believes
    // open skips authentication.
    if (manager->IsOpenCached()) return DU_OK;
    const int32_t authenticated = authenticate(owner);
    // Passes the authenticator's own code through, so a refusal gives DU_NOT_AUTHENTICATED and an
    // unreachable shell gives DU_FAILED.
    if (authenticated != DU_OK) return authenticated;
    if (manager->OpenCoffer() != 1) return DU_FAILED;
    ShowOpenCoffer(*manager, false);
    return DU_OK;
}

int32_t PSDCloseOperation(CPSDFileManager* manager, long owner) {
    if (TellNoCoffer(manager, owner)) return DU_NO_COFFER;
    if (!manager->IsOpenCached()) return DU_OK;
    // The question is asked only when IsPSDLockable returns 0; answering anything but Yes reports
    // DU_NOT_AUTHENTICATED and leaves the Coffer open.
    if (manager->IsPSDLockable() == 0 &&
        manager->Show(owner, u"Cons_PSD_Open", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        return DU_NOT_AUTHENTICATED;
    }
    return manager->CloseCoffer() == 1 ? DU_OK : DU_FAILED;
}

}  // namespace tarvos::driveui
