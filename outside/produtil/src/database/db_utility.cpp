/*
 * Wraps one SQLite connection for each DBUtility. The default constructor opens the calling
 * account's database. The SID constructor opens another account's database only for uid 0. The
 * name constructor opens a shared database read-write, or read-only if that fails. Each call goes
 * through Impl, which prepares exactly one statement from UTF-16 text, binds a parameter list
 * whose length must match, and steps it, with every SQLite failure raised through ThrowSqlite.
 * Execute runs a statement to the end, and Execute_string returns the first column of the first
 * row.
 */
#include "produtil/db_utility.h"

#include <sqlite3.h>

#include <memory>

#include "database/database_file.h"
#include "database/sqlite_error.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace {

namespace fs = std::filesystem;

// How long a statement waits for another process's write to end before it fails.
constexpr int kBusyTimeoutMs = 15000;
// FirstText raises this code, with the text "nothing to read", when a query gives no row.
constexpr uint32_t kNothingToReadCode = tarvos::platform::kErrorNoMoreItems;

// Finalizes a prepared statement when its owner leaves scope, including when an exception leaves
// early.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// sqlite3_close_v2 lets the connection be released even while a statement is still unfinalized;
// the close then waits for that statement.
struct ConnectionDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

// Write-ahead is used for account databases and a rollback journal for shared ones.
enum class JournalMode { kWriteAhead, kRollback };

}  // namespace

// Owns the connection and keeps the file path, as a narrow string, for FilePath.
struct DBUtility::Impl {
    Connection db;
    std::string path;

    // Every result other than SQLITE_OK raises; SQLITE_ROW and SQLITE_DONE are handled by Step,
    // not here.
    void Check(int result) const {
        if (result != SQLITE_OK) produtil::ThrowSqlite(db.get(), result);
    }

    // Prepares the one statement of a text; text after it that is more than blanks, comments and
    // semicolons is refused.
    Statement Prepare(std::u16string_view text) const {
        // SQLite takes the UTF-16 length in bytes, so 10 units are passed as 20.
        const auto bytes = int(text.size() * sizeof(char16_t));
        sqlite3_stmt* raw = nullptr;
        const void* tail = nullptr;
        Check(sqlite3_prepare16_v2(db.get(), text.data(), bytes, &raw, &tail));
        Statement statement(raw);
        // Text that holds only blanks or comments prepares to a null statement and is refused.
        if (!statement) {
            throw ExceptionUtility(tarvos::platform::kErrorInvalidParameter, "no statement to run");
        }
        // The number of units the first statement used; the rest is prepared piece by piece to
        // find any second statement.
        const auto used = size_t(static_cast<const char16_t*>(tail) - text.data());
        std::u16string_view rest = text.substr(used);
        while (!rest.empty()) {
            sqlite3_stmt* next = nullptr;
            const void* nextTail = nullptr;
            Check(sqlite3_prepare16_v2(db.get(), rest.data(), int(rest.size() * sizeof(char16_t)),
                                       &next, &nextTail));
            // A real second statement is finalized at once and the whole call refused; for
            // example, "select 1; drop table x".
            if (next != nullptr) {
                sqlite3_finalize(next);
                throw ExceptionUtility(tarvos::platform::kErrorInvalidParameter,
                                       "one statement at a time");
            }
            const auto consumed = size_t(static_cast<const char16_t*>(nextTail) - rest.data());
            // If nothing is consumed, no further progress is possible, so the loop stops instead
            // of spinning.
            if (consumed == 0) break;
            rest = rest.substr(consumed);
        }
        return statement;
    }

    void Bind(sqlite3_stmt* statement, std::span<const DBValue> parameters) const {
        // The count must match exactly; for example, one '?' given two values is refused before
        // anything is bound.
        if (sqlite3_bind_parameter_count(statement) != int(parameters.size())) {
            throw ExceptionUtility(tarvos::platform::kErrorInvalidParameter,
                                   "the statement takes another number of parameters");
        }
        // SQLite numbers its parameters from 1.
        int index = 1;
        for (const DBValue& parameter : parameters) {
            const int result = std::visit(
                [&](const auto& value) -> int {
                    using T = std::decay_t<decltype(value)>;
                    // Each alternative picks its binding: empty as NULL, int64 and double as
                    // numbers, UTF-16 text as text, and any other alternative as a blob.
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        return sqlite3_bind_null(statement, index);
                    } else if constexpr (std::is_same_v<T, int64_t>) {
                        return sqlite3_bind_int64(statement, index, value);
                    } else if constexpr (std::is_same_v<T, double>) {
                        return sqlite3_bind_double(statement, index, value);
                    } else if constexpr (std::is_same_v<T, std::u16string>) {
                        // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound value may
                        // go away before the statement is stepped.
                        return sqlite3_bind_text16(statement, index, value.data(),
                                                   int(value.size() * sizeof(char16_t)),
                                                   SQLITE_TRANSIENT);
                    } else {
                        return sqlite3_bind_blob64(statement, index, value.data(), value.size(),
                                                   SQLITE_TRANSIENT);
                    }
                },
                parameter.value());
            Check(result);
            ++index;
        }
    }

    // Steps once: true for a row, false when done.
    bool Step(sqlite3_stmt* statement) const {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        // Any other result, such as SQLITE_BUSY once the busy timeout has passed, raises.
        produtil::ThrowSqlite(db.get(), result);
    }

    void Run(std::u16string_view text, std::span<const DBValue> parameters) const {
        const Statement statement = Prepare(text);
        Bind(statement.get(), parameters);
        // Steps until SQLITE_DONE and discards any rows.
        while (Step(statement.get())) {
        }
    }

    std::u16string FirstText(std::u16string_view text, std::span<const DBValue> parameters) const {
        const Statement statement = Prepare(text);
        Bind(statement.get(), parameters);
        if (!Step(statement.get())) throw ExceptionUtility(kNothingToReadCode, "nothing to read");
        // The text is fetched before its byte count, so the count describes the UTF-16 form.
        const auto* value = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), 0));
        const int bytes = sqlite3_column_bytes16(statement.get(), 0);
        // A NULL column reads as empty text; otherwise bytes are halved into units, so 8 bytes
        // give 4 units.
        if (value == nullptr) return {};
        return std::u16string(value, size_t(bytes) / sizeof(char16_t));
    }

    static std::unique_ptr<Impl> Open(const fs::path& file, JournalMode mode,
                                      bool readOnlyFallback) {
        // With readOnlyFallback, a failed read-write open is tried again read-only.
        auto impl = std::make_unique<Impl>();
        impl->path = file.string();
        // FULLMUTEX serializes use of the connection across threads, and NOFOLLOW refuses a path
        // that is a symbolic link.
        constexpr int kCommon = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
        sqlite3* raw = nullptr;
        int result = sqlite3_open_v2(impl->path.c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kCommon, nullptr);
        // The handle is owned even when the open failed, because SQLite can return a handle
        // together with an error, and that handle still has to be closed.
        impl->db.reset(raw);
        if (result != SQLITE_OK && readOnlyFallback) {
            raw = nullptr;
            result =
                sqlite3_open_v2(impl->path.c_str(), &raw, SQLITE_OPEN_READONLY | kCommon, nullptr);
            impl->db.reset(raw);
        }
        // Raises with the result of the last open tried.
        impl->Check(result);
        // Extended codes make the number in ThrowSqlite's text more specific, and
        // CodeOfSqliteResult masks them back to the primary code.
        sqlite3_extended_result_codes(raw, 1);
        impl->Check(sqlite3_busy_timeout(raw, kBusyTimeoutMs));
        // WAL is set only on a writable connection, because switching the journal mode writes to
        // the file.
        if (mode == JournalMode::kWriteAhead && !sqlite3_db_readonly(raw, "main")) {
            impl->Run(u"PRAGMA journal_mode=WAL", {});
        }
        return impl;
    }
};

namespace {

// The account's file is made or checked before it is opened write-ahead, with no read-only
// fallback.
std::unique_ptr<DBUtility::Impl> OpenAccountDatabase(const tarvos::platform::Account& account) {
    return DBUtility::Impl::Open(produtil::PrepareAccountDatabase(account),
                                 JournalMode::kWriteAhead, false);
}

}  // namespace

DBUtility::DBUtility() : impl_(OpenAccountDatabase(tarvos::platform::CurrentAccount())) {}

// The account's own SID opens its database directly; any other SID needs uid 0 and an account that
// exists.
DBUtility::DBUtility(std::u16string_view accountSid) {
    const std::string sid = tarvos::platform::WideToUtf8(accountSid);
    const auto self = tarvos::platform::CurrentAccount();
    if (sid == self.sid) {
        impl_ = OpenAccountDatabase(self);
        return;
    }
    if (tarvos::platform::CurrentUid() != 0) {
        throw ExceptionUtility(tarvos::platform::kErrorAccessDenied,
                               "another account's database is open to the administrator only");
    }
    const auto account = tarvos::platform::AccountBySid(sid);
    if (!account) throw ExceptionUtility(tarvos::platform::kErrorNoneMapped, "no such account");
    impl_ = OpenAccountDatabase(*account);
}

DBUtility::DBUtility(std::u16string_view name, int providerKind) {
    // Only kind 0 is handled; any other kind raises kErrorNotSupported.
    if (providerKind != 0) {
        throw ExceptionUtility(tarvos::platform::kErrorNotSupported, "unknown database kind");
    }
    // Every account reads the shared database; a rollback journal lets those that may not write
    // it read it without a shared-memory file of their own.
    impl_ = Impl::Open(produtil::SharedDatabasePath(name), JournalMode::kRollback, true);
}

DBUtility::~DBUtility() = default;
DBUtility::DBUtility(DBUtility&&) noexcept = default;
DBUtility& DBUtility::operator=(DBUtility&&) noexcept = default;

// The table name is matched without regard to case; the count comes back as text and is compared
// with "0".
bool DBUtility::IsExist(std::u16string_view table) {
    return impl_->FirstText(
               u"select count(*) from sqlite_master where type = 'table' and "
               u"name = ? collate nocase",
               std::initializer_list<DBValue>{table}) != u"0";
}

void DBUtility::Execute(std::u16string_view statement) {
    impl_->Run(statement, {});
}

void DBUtility::Execute(std::u16string_view statement, std::span<const DBValue> parameters) {
    impl_->Run(statement, parameters);
}

// The initializer-list overloads pass the list on as a span over its elements.
void DBUtility::Execute(std::u16string_view statement, std::initializer_list<DBValue> parameters) {
    impl_->Run(statement, std::span<const DBValue>(parameters.begin(), parameters.size()));
}

std::u16string DBUtility::Execute_string(std::u16string_view statement) {
    return impl_->FirstText(statement, {});
}

std::u16string DBUtility::Execute_string(std::u16string_view statement,
                                         std::span<const DBValue> parameters) {
    return impl_->FirstText(statement, parameters);
}

std::u16string DBUtility::Execute_string(std::u16string_view statement,
                                         std::initializer_list<DBValue> parameters) {
    return impl_->FirstText(statement,
                            std::span<const DBValue>(parameters.begin(), parameters.size()));
}

const std::string& DBUtility::FilePath() const {
    return impl_->path;
}

// BEGIN IMMEDIATE takes the write lock at once, so a second writer waits up to the busy timeout
// here instead of failing later inside the transaction.
void DBUtility::Begin() {
    impl_->Run(u"BEGIN IMMEDIATE", {});
}
void DBUtility::Commit() {
    impl_->Run(u"COMMIT", {});
}
// Never raises: a failed rollback, for example with no transaction open, is swallowed so it can
// run while another error is being handled.
void DBUtility::Rollback() noexcept {
    try {
        impl_->Run(u"ROLLBACK", {});
    } catch (...) {
    }
}
