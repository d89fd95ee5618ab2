#include "paths/account_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    if (::mkdir(folder.c_str(), 0700) == 0) {
        GiveToAccount(folder, account);
        return;
    }
    if (errno != EEXIST)
        Fail(tarvos::platform::WinErrorFromErrno(errno), "cannot make a product folder");
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        Fail(tarvos::platform::WinErrorFromErrno(errno), "cannot read a product folder");
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != account.uid) {
        Fail(tarvos::platform::kErrorAccessDenied, "a product folder is not the account's own");
    }
    if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & 0700);
}

}  // namespace

std::u16string ProductDataFolder(const Account& account) {
    std::u16string folder = tarvos::platform::LocalAppDataFolder(account);
    folder += u'\\';
    folder += kProductBelowLocalAppData;
    folder += u'\\';
    return folder;
}

fs::path EnsureAccountFolder(const Account& account, std::u16string_view below) {
    fs::path host;
    try {
        tarvos::platform::EnsureProfile(account);
        host = tarvos::platform::ToHostPath(tarvos::platform::LocalAppDataFolder(account));
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot find the account's application data folder");
    }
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
    if (::geteuid() != 0 || account.uid == 0) return;
    const passwd* entry = ::getpwuid(account.uid);
    const gid_t group = entry != nullptr ? entry->pw_gid : gid_t(account.uid);
    if (::lchown(path.c_str(), account.uid, group) != 0) {
        Fail(tarvos::platform::WinErrorFromErrno(errno),
             "cannot hand a product file to its account");
    }
}

}  // namespace produtil
