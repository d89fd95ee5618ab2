#include "database/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "paths/account_folders.h"
#include "platform/known_folders.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/exception_utility.h"

namespace produtil {
namespace {

namespace fs = std::filesystem;
using tarvos::platform::WinErrorFromErrno;

constexpr size_t kMaxSharedName = 64;

void EnsurePrivateFile(const fs::path& file, const tarvos::platform::Account& account) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        GiveToAccount(file, account);
        return;
    }
    if (errno != EEXIST) {
        throw ExceptionUtility(WinErrorFromErrno(errno), "cannot make the product database");
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        throw ExceptionUtility(WinErrorFromErrno(errno), "cannot read the product database");
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != account.uid) {
        throw ExceptionUtility(tarvos::platform::kErrorAccessDenied,
                               "the product database is not the account's own file");
    }
    if ((st.st_mode & 077) != 0) ::chmod(file.c_str(), 0600);
}

bool IsSharedName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxSharedName && name.front() != u'.' &&
           std::all_of(name.begin(), name.end(), [](char16_t c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                      (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
           });
}

}  // namespace

fs::path PrepareAccountDatabase(const tarvos::platform::Account& account) {
    const fs::path file = EnsureAccountFolder(account) / kDatabaseFileName;
    EnsurePrivateFile(file, account);
    return file;
}

fs::path SharedDatabasePath(std::u16string_view name) {
    if (!IsSharedName(name)) {
        throw ExceptionUtility(tarvos::platform::kErrorInvalidName, "not a database name");
    }
    std::u16string fileName(name);
    if (fileName.find(u'.') == std::u16string::npos) fileName += u".db";
    try {
        const fs::path folder = tarvos::platform::ToHostPath(
            tarvos::platform::CommonAppDataFolder() + u"\\Qarnco\\Tarvos");
        std::error_code ec;
        fs::create_directories(folder, ec);
        return folder / fs::path(fileName);
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot find the shared data folder");
    }
}

}  // namespace produtil
