#pragma once
// SQLite failures as ExceptionUtility.

#include <sqlite3.h>

#include <cstdint>

namespace produtil {

// The Win32-style code for an SQLite result.
uint32_t CodeOfSqliteResult(int result);

// Raises ExceptionUtility for a failed SQLite call on a connection. The text is SQLite's generic
// text for the result and the extended code, never the connection's message: that may quote a
// piece of the statement, and a statement may carry a secret.
[[noreturn]] void ThrowSqlite(sqlite3* db, int result);

}  // namespace produtil
