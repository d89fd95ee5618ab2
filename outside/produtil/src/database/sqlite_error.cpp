/*
 * Turns SQLite results into Win32-style codes and raises them as ExceptionUtility. The message is
 * built only from SQLite's generic text for the result and the connection's extended code, so no
 * statement text reaches it.
 */
#include "database/sqlite_error.h"

#include <string>

#include "platform/win_error.h"
#include "produtil/exception_utility.h"

namespace produtil {

namespace {
// Local codes for the corrupt-file case and the catch-all case.
constexpr uint32_t kErrorFileCorrupt = 1392;
constexpr uint32_t kErrorFunctionFailed = 1627;
}  // namespace

uint32_t CodeOfSqliteResult(int result) {
    using namespace tarvos::platform;
    // Masking keeps the primary code, so SQLITE_IOERR_READ (266, which is 10 + 256) maps as
    // SQLITE_IOERR (10).
    switch (result & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kErrorSharingViolation;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return kErrorAccessDenied;
        case SQLITE_CANTOPEN:
            return kErrorFileNotFound;
        case SQLITE_FULL:
            return kErrorDiskFull;
        case SQLITE_NOMEM:
            return kErrorNotEnoughMemory;
        case SQLITE_IOERR:
            return kErrorReadFault;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return kErrorFileCorrupt;
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
            return kErrorInvalidParameter;
        default:
            return kErrorFunctionFailed;
    }
}

void ThrowSqlite(sqlite3* db, int result) {
    // With no connection, the given result is shown as the extended code.
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : result;
    throw ExceptionUtility(
        CodeOfSqliteResult(result),
        std::string("database: ") + sqlite3_errstr(result) + " (" + std::to_string(extended) + ")");
}

}  // namespace produtil
