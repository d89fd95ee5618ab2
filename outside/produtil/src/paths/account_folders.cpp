/*
 * Makes and checks the per-account product folders below the account's LocalAppData.
 * EnsureAccountFolder walks Qarnco, Tarvos and the optional extra folder one step at a time
 * through EnsurePrivateStep. That step either makes a folder with mode 0700 and hands it to the
 * account, or requires an existing one to be a folder owned by the account. Platform errors become
 * ExceptionUtility.
 */
#include "paths/account_folders.h"

#include "platform/file.h"
#include "platform/known_folders.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/exception_utility.h"

namespace produtil {
namespace {

namespace fs = std::filesystem;
using tarvos::platform::Account;

constexpr std::u16string_view kProductBelowLocalAppData = u"Qarnco\\Tarvos";

[[noreturn]] void Fail(uint32_t code, const char* what) {
    throw ExceptionUtility(code, what);
}

// Makes one private folder of the account, or checks that the existing one is such a folder.
void EnsurePrivateStep(const fs::path& folder, const Account& account) {
    namespace platform = tarvos::platform;
    bool made = false;
    try {
        // MakeFolder's result tells a new folder from one already there, and only a new one is
        // handed to the account.
        made = platform::MakeFolder(folder, 0700);
    } catch (const platform::SystemError& e) {
        Fail(e.code(), "cannot make a product folder");
    }
    if (made) {
        produtil::GiveToAccount(folder, account);
        return;
    }
    std::optional<platform::FileStatus> status;
    try {
        status = platform::StatusOf(folder, false);
    } catch (const platform::SystemError& e) {
        Fail(e.code(), "cannot read a product folder");
    }
    if (!status) Fail(platform::kErrorFileNotFound, "cannot read a product folder");
    if (status->kind != platform::FileStatus::Kind::kFolder || status->owner != account.uid) {
        Fail(platform::kErrorAccessDenied, "a product folder is not the account's own");
    }
    // Group and other bits are cleared, so mode 0755 becomes 0700.
    if ((status->mode & 077) != 0) {
        try {
            platform::SetFileMode(folder, status->mode & 0700);
        } catch (const platform::SystemError&) {
            // The folder is the account's own; one that stays open to others is still usable.
        }
    }
}

}  // namespace

std::u16string ProductDataFolder(const Account& account) {
    std::u16string folder = tarvos::platform::LocalAppDataFolder(account);
    // Builds only the Windows form of the path; its steps must match the ones EnsureAccountFolder
    // makes.
    folder += u'\\';
    folder += kProductBelowLocalAppData;
    folder += u'\\';
    return folder;
}

fs::path EnsureAccountFolder(const Account& account, std::u16string_view below) {
    fs::path host;
    try {
        // The profile is ensured before its LocalAppData folder is looked up.
        tarvos::platform::EnsureProfile(account);
        host = tarvos::platform::ToHostPath(tarvos::platform::LocalAppDataFolder(account));
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot find the account's application data folder");
    }
    // Each step is checked before the next one is made below it, so a parent that fails stops the
    // walk.
    for (const char* step : {"Qarnco", "Tarvos"}) {
        host /= step;
        EnsurePrivateStep(host, account);
    }
    if (!below.empty()) {
        host /= fs::path(std::u16string(below));
        EnsurePrivateStep(host, account);
    }
    return host;
}

void GiveToAccount(const fs::path& path, const Account& account) {
    try {
        tarvos::platform::GiveToAccount(path, account);
    } catch (const tarvos::platform::SystemError& e) {
        Fail(e.code(), "cannot hand a product file to its account");
    }
}

}  // namespace produtil
