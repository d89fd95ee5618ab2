// The lifecycle exports: create or adopt, open, close, check, change the password.
#include <cstdio>
#include <optional>
#include <string>

#include "drive_log.h"
#include "drivemgr/drivemgr.h"
#include "export_boundary.h"
#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "produtil/exception_utility.h"
#include "psd_manager.h"
#include "security_db_delegate.h"
#include "svx_exception.h"
#include "vdisk_library.h"

using namespace tarvos::drivemgr;

namespace {

// A null path becomes an empty string, so each export can pass a path on without checking it for
// null.
std::u16string PathArgument(const char16_t* path) {
    return path == nullptr ? std::u16string() : std::u16string(path);
}

// An ANSI copy of a password, wiped when it goes.
tarvos::platform::SecretText<char> AnsiSecret(const char16_t* text) {
    // A null password is converted as the empty one, so both passwords of a change always reach
    // the library as strings.
    return tarvos::platform::SecretText<char>(
        tarvos::platform::WideToAnsi(text == nullptr ? u"" : text));
}

// Opening is refused when the drive already has a letter, since that means it is open. The image
// must be inserted before OpenPSD is called. Only an OpenPSD result of 1 counts as DM_OPEN_DONE;
// any other value gives DM_ANY_FAILURE.
int32_t OpenWith(CPSDManager& manager, const std::u16string& path) {
    if (manager.Device().HasDriveLetter()) return DM_ANY_FAILURE;
    if (!manager.InsertPSD(path)) {
        LogLine("CofferOpen::InsertPSD failed.");
        return DM_OPEN_NOT_INSERTED;
    }
    return manager.OpenPSD() == 1 ? DM_OPEN_DONE : DM_ANY_FAILURE;
}

// Closing is refused when no drive letter shows, since nothing is open; otherwise ClosePSD's own
// result is the answer.
int32_t CloseWith(CPSDManager& manager) {
    if (!manager.Device().HasDriveLetter()) return DM_ANY_FAILURE;
    return manager.ClosePSD(true);
}

}  // namespace

DM_API int32_t CofferInit(const char16_t* imagePath, int32_t capacityMB, int32_t mode) {
    const ExportTrace trace("CofferInit");
    return Guarded("CofferInit", DM_FAILED, [&]() -> int32_t {
        const std::u16string path = PathArgument(imagePath);
        CPSDInitPSDManager manager;
        // The disk is detached before the mode is checked, so an unknown mode or a negative size
        // still leaves it detached.
        manager.Device().DetachDisk();
        // Adopt mode only inserts an existing image. Create mode builds a new image without
        // registering it and then hides the drive.
        if (mode == DM_INIT_ADOPT) return manager.InsertPSD(path) ? DM_OK : DM_FAILED;
        // A negative capacity is rejected here because the cast to uint64_t below would turn it
        // into a huge size.
        if (mode != DM_INIT_CREATE || capacityMB < 0) return DM_FAILED;
        if (!manager.CreatePSD(path, uint64_t(capacityMB), false)) return DM_FAILED;
        // The hide is forced and does not reinsert media; its result does not change the answer.
        manager.Device().Hide(true, false);
        return DM_OK;
    });
}

DM_API int32_t CofferOpen(const char16_t* imagePath) {
    const ExportTrace trace("CofferOpen");
    return Guarded("CofferOpen", DM_ANY_FAILURE, [&] {
        // Each call builds a fresh query-mode manager.
        CPSDManager manager(std::nullopt, kModeQuery);
        return OpenWith(manager, PathArgument(imagePath));
    });
}

DM_API int32_t CofferClose(void) {
    const ExportTrace trace("CofferClose");
    return Guarded("CofferClose", DM_ANY_FAILURE, [&] {
        CPSDManager manager(std::nullopt, kModeQuery);
        return CloseWith(manager);
    });
}

DM_API int32_t CofferOpenorClose(const char16_t* imagePath) {
    const ExportTrace trace("CofferOpenorClose");
    return Guarded("CofferOpenorClose", DM_ANY_FAILURE, [&] {
        CPSDManager manager(std::nullopt, kModeQuery);
        // The drive letter decides the direction: if it is present the drive is closed, and if it
        // is absent the given image is opened.
        if (manager.Device().HasDriveLetter()) return CloseWith(manager);
        return OpenWith(manager, PathArgument(imagePath));
    });
}

DM_API int32_t CofferMoveOpen(const char16_t* imagePath) {
    const ExportTrace trace("CofferMoveOpen");
    // No exception may cross the library's boundary: one that would is answered 65535.
    return Guarded("CofferMoveOpen", DM_ANY_FAILURE, [&] {
        CPSDManager manager(std::nullopt, kModeQuery);
        // Later assignments win. A drive letter gives DM_MOVE_WAS_OPEN, a successful insert
        // overrides that with DM_MOVE_INSERTED, and an open failure overrides both. OpenPSD is
        // tried even when the insert fails. With no letter, a failed insert and a good open, the
        // answer stays DM_MOVE_OPENED.
        int32_t result = DM_MOVE_OPENED;
        if (manager.Device().HasDriveLetter()) result = DM_MOVE_WAS_OPEN;
        if (manager.InsertPSD(PathArgument(imagePath))) result = DM_MOVE_INSERTED;
        try {
            if (manager.OpenPSD() != 1) result = DM_MOVE_OPEN_FAILED;
        } catch (const CSVXException& e) {
            // A CSVXException from opening is reported and turned into a result code; other
            // exceptions are left to Guarded.
            e.Report();
            result = DM_MOVE_OPEN_FAILED;
        }
        return result;
    });
}

DM_API int32_t CofferCheckable(int32_t diskIndex) {
    const ExportTrace trace("CofferCheckable");
    return Guarded("CofferCheckable", DM_ANY_FAILURE, [&]() -> int32_t {
        const VDiskLibrary& vd = VDiskLibrary::Get();
        // A disk with no drive letter is answered DM_CHECK_NO_DRIVE_LETTER. A nonzero library code
        // is logged and returned as it is; otherwise the lockable flag is returned.
        if (!IsDriveLetter(vd.queryDriveLetter(diskIndex))) return DM_CHECK_NO_DRIVE_LETTER;
        uint32_t lockable = 0;
        const int32_t result = vd.diskCheckLockable(diskIndex, &lockable);
        if (result != 0) {
            LogLine("VIZUV_DiskCheckLockable Failed ErrorCode is " + std::to_string(result));
            return result;
        }
        return int32_t(lockable);
    });
}

DM_API int32_t CofferChangePassword(const char16_t* userName, const char16_t* oldPassword,
                                    const char16_t* newPassword) {
    const ExportTrace trace("CofferChangePassword");
    // Only the three pointer addresses are formatted, never the strings, so the exception logs
    // below carry no user name or password.
    char arguments[128];
    std::snprintf(arguments, sizeof arguments, "%p %p %p", static_cast<const void*>(userName),
                  static_cast<const void*>(oldPassword), static_cast<const void*>(newPassword));
    std::optional<CPSDManager> manager;
    // The manager is built in its own try block, so any failure to construct it is logged and
    // answered DM_FAILED before the account lookup.
    try {
        manager.emplace(std::nullopt, kModeQuery);
    } catch (...) {
        LogLine("OUT OF MEMORY!!!");
        return DM_FAILED;
    }
    try {
        std::u16string current;
        // Any failure to read the current account is swallowed and treated like an empty name,
        // which the next check rejects.
        try {
            current = tarvos::platform::CurrentAccount().name;
        } catch (...) {
        }
        if (current.empty()) {
            LogLine("Can't Get Current User Account");
            return DM_FAILED;
        }
        const std::u16string user = userName == nullptr ? u"" : userName;
        // When the password belongs to the signed-in account, its open drive is closed first;
        // ClosePSD's result is not checked.
        if (user == current && manager->Device().HasDriveLetter()) manager->ClosePSD(true);
        // The image is looked up in the database by the given user name, not by the current
        // account.
        const std::u16string imagePath = CSecurityDBDelegate().SelectImagePath(user);
        const auto oldAnsi = AnsiSecret(oldPassword);
        const auto newAnsi = AnsiSecret(newPassword);
        const int32_t result =
            RIZU_ChangePasswordOfPSDW(imagePath.c_str(), oldAnsi.c_str(), newAnsi.c_str());
        LogLine("RIZU_ChangePasswordOfPSDW iRes = " + std::to_string(result));
        // The library's result is returned unchanged. Only the three exception kinds below are
        // caught, and each is answered DM_FAILED.
        return result;
    } catch (const ExceptionUtility& e) {
        LogLine(std::string("Exception happens in CofferChangePassword about ExceptionUtility!!!") +
                arguments + " " + e.what());
    } catch (const CSVXException& e) {
        LogLine(std::string("Exception happens in CofferChangePassword about CSVXException!!!") +
                arguments + " " + e.Text());
    } catch (const std::exception& e) {
        LogLine(std::string("Exception happens in CofferChangePassword!!!") + arguments + " " +
                e.what());
    }
    return DM_FAILED;
}

DM_API void CofferInitInformation(int32_t value, void* pointer) {
    const ExportTrace trace("CofferInitInformation");
    char line[96];
    // Only the two arguments are logged; nothing else uses them.
    std::snprintf(line, sizeof line, "CofferInitInformation %d %p", value, pointer);
    LogLine(line);
}
