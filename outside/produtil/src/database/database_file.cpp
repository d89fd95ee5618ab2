/*
 * Works out where the product databases lie and gets their files ready. The account database is
 * made as a new 0600 file handed to the account. If it already exists, it is checked to be a
 * regular file owned by the account, with group and other bits cleared where possible. A shared
 * name is checked to be a plain file name, gets a .db suffix when it has no dot, and has its
 * folder made. Platform failures come out as ExceptionUtility with the platform's code.
 */
#include "database/database_file.h"

#include <algorithm>

#include "paths/account_folders.h"
#include "platform/file.h"
#include "platform/known_folders.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/exception_utility.h"

namespace produtil {
namespace {

namespace fs = std::filesystem;
namespace platform = tarvos::platform;

// The longest shared name accepted, counted in UTF-16 units.
constexpr size_t kMaxSharedName = 64;

void EnsurePrivateFile(const fs::path& file, const platform::Account& account) {
    try {
        // Create-new makes the open fail with kErrorFileExists when the file is already there,
        // which sends control to the checks below; any other failure is raised.
        platform::File::OpenOwn(file, platform::kOwnWrite | platform::kOwnCreateNew, 0600);
        produtil::GiveToAccount(file, account);
        return;
    } catch (const platform::SystemError& e) {
        if (e.code() != platform::kErrorFileExists) {
            throw ExceptionUtility(e.code(), "cannot make the product database");
        }
    }
    std::optional<platform::FileStatus> status;
    try {
        status = platform::StatusOf(file, false);
    } catch (const platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot read the product database");
    }
    // An empty status is treated as a missing file.
    if (!status) {
        throw ExceptionUtility(platform::kErrorFileNotFound, "cannot read the product database");
    }
    // Anything other than a regular file, or a file whose owner is not the account's uid, is
    // refused instead of used.
    if (status->kind != platform::FileStatus::Kind::kFile || status->owner != account.uid) {
        throw ExceptionUtility(platform::kErrorAccessDenied,
                               "the product database is not the account's own file");
    }
    // Any group or other bit, for example mode 0644 (0644 & 077 = 044), is cut back to 0600; a
    // failure to do so is tolerated.
    if ((status->mode & 077) != 0) {
        try {
            platform::SetFileMode(file, 0600);
        } catch (const platform::SystemError&) {
            // The file is the account's own; the database still opens.
        }
    }
}

// A name may hold only letters, digits, '.', '_' and '-', has 1 to 64 units and may not start with
// '.', so it can hold no path separator and cannot be "." or "..".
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
    // A name with no dot gets ".db", so "Tarvos" becomes "Tarvos.db", while "Tarvos.db" is kept as
    // given.
    if (fileName.find(u'.') == std::u16string::npos) fileName += u".db";
    try {
        const fs::path folder = tarvos::platform::ToHostPath(
            tarvos::platform::CommonAppDataFolder() + u"\\Qarnco\\Tarvos");
        // A failure to make the folder is not raised here; the error code is dropped.
        std::error_code ec;
        fs::create_directories(folder, ec);
        return folder / fs::path(fileName);
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot find the shared data folder");
    }
}

}  // namespace produtil
