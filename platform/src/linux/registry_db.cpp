#include "registry_db.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::platform::registry::detail {
namespace {

// How long a call waits for another process's write lock before it counts as busy. Writers hold
// the lock for a transaction of a few statements, so only a stuck process makes anyone wait long.
constexpr int64_t kBusyTimeoutNs = 30'000'000'000;
// Connections last one call, so SQLite's checkpoint when the last connection of a file closes would
// come with nearly every call, each with its syncs (milliseconds on a disk). Connections skip it;
// instead the writer whose commit takes the WAL past kWalCheckpointBytes checkpoints it and cuts it
// to nothing (see Db::AfterWrite). That also keeps the WAL short for the first opener after a quiet
// spell, which rebuilds the WAL's index by reading all of it. Commits are synced only at
// checkpoints (synchronous=NORMAL): in WAL mode a crash or a power cut never leaves a hive
// inconsistent, it can only lose the last changes, as Windows' lazily flushed registry can.
constexpr const char* kConnectionSettings = "PRAGMA synchronous=NORMAL";
constexpr off_t kWalCheckpointBytes = 64 * 1024;

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE TABLE grants(
  folded TEXT PRIMARY KEY,
  path TEXT NOT NULL);
INSERT INTO keys(id, parent, name, folded) VALUES(1, NULL, '', '');
PRAGMA user_version = 1;
)sql";

KeyPath SplitStoredPath(std::string_view text) {
    KeyPath path;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) path.push_back(Utf8ToWide(text.substr(start, end - start)));
        start = end + 1;
    }
    return path;
}

std::string JoinStoredPath(const KeyPath& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out.push_back('\\');
        out += WideToUtf8(part);
    }
    return out;
}

int64_t MonotonicNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Waits for a lock another connection holds: a short pause that doubles from 0.1 ms up to 5 ms
// (SQLite's own handler sleeps up to 100 ms at a time, which makes busy writers take turns
// slowly), until kBusyTimeoutNs have passed since the wait began.
int BusyHandler(void* context, int count) {
    auto* started = static_cast<int64_t*>(context);
    const int64_t now = MonotonicNs();
    if (count == 0) *started = now;
    if (now - *started >= kBusyTimeoutNs) return 0;
    const long pauseNs = std::min(100'000L << std::min(count, 6), 5'000'000L);
    struct timespec pause {
        0, pauseNs
    };
    ::nanosleep(&pause, nullptr);
    return 1;
}

}  // namespace

std::string Fold(std::u16string_view name) {
    std::string out = WideToUtf8(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string FoldPath(const KeyPath& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out.push_back('\\');
        out += Fold(part);
    }
    return out;
}

bool IsAtOrBelow(const KeyPath& path, const KeyPath& prefix) {
    if (prefix.size() > path.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Fold(path[i]) != Fold(prefix[i])) return false;
    }
    return true;
}

bool IsBusy(int rc) {
    const int primary = rc & 0xff;
    // A connection that may not write the hive (another account reading HKLM.db) cannot rebuild the
    // WAL's index itself; while a writer's connection does, it is told so, and tries again.
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_PROTOCOL ||
           rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT;
}

uint32_t ErrorOf(sqlite3* db, int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
            return kErrorSuccess;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PROTOCOL:
            return kErrorSharingViolation;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return kErrorAccessDenied;
        case SQLITE_CANTOPEN: {
            const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
            return err == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
        }
        case SQLITE_FULL:
            return kErrorDiskFull;
        case SQLITE_NOMEM:
            return kErrorNotEnoughMemory;
        case SQLITE_TOOBIG:
            return kErrorInvalidParameter;
        case SQLITE_IOERR:
            return (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ) ? kErrorReadFault
                                                                              : kErrorWriteFault;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:
            return kErrorReadFault;
        default:
            return kErrorWriteFault;
    }
}

void ThrowSqlite(sqlite3* db, int rc, const std::string& what) {
    std::string message = what;
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (IsBusy(rc)) throw BusyFailure{Failure{ErrorOf(db, rc), message}};
    throw Failure{ErrorOf(db, rc), message};
}

void PauseBeforeRetry(int attempt) {
    // 1, 2, 3 ... up to 20 ms, spread a little by the clock so that retrying processes part.
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long ms = std::min(attempt + 1, 20);
    struct timespec pause {
        0, ms * 1000000L + (now.tv_nsec % 1000) * 1000L
    };
    ::nanosleep(&pause, nullptr);
}

// ---- Statement ----

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db, rc, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // An empty view may have no data pointer, which SQLite would bind as NULL.
    sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(), int(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, const uint8_t* data, size_t size) {
    if (size == 0) {
        sqlite3_bind_zeroblob(stmt_, index, 0);
    } else {
        sqlite3_bind_blob64(stmt_, index, data, sqlite3_uint64(size), SQLITE_TRANSIENT);
    }
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowSqlite(db_, rc, "step");
}

void Statement::Run() {
    while (Step()) {
    }
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text), size_t(size));
}

std::vector<uint8_t> Statement::Blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return std::vector<uint8_t>(data, data + size);
}

// ---- Db ----

Db::Db(const std::filesystem::path& file) : file_(file.string()) {
    // Read-write when the caller may write the file; SQLite falls back to read-only otherwise.
    const int rc =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Failure failure{ErrorOf(db_, rc), "open " + file_ + ": " + sqlite3_errstr(rc)};
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw failure;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, BusyHandler, busyStarted_.get());
    // The WAL and shared-memory files stay when the last connection closes: they are made once with
    // the right owner and mode (see registry_hive.cpp), and an account that may not make files in
    // the folder could not make them again.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    // The settings read the hive's schema, which may find it busy like any transaction.
    for (int attempt = 0;; ++attempt) {
        try {
            Exec(kConnectionSettings);
            break;
        } catch (const BusyFailure& busy) {
            if (attempt < kBusyRetries) {
                PauseBeforeRetry(attempt);
                continue;
            }
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw busy.failure;
        } catch (...) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }
}

Db Db::Empty() {
    Db db;
    db.file_ = "(empty hive)";
    const int rc =
        sqlite3_open_v2(":memory:", &db.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db.db_, rc, "open an empty hive");
    CreateSchema(db.db_);
    db.readOnly_ = true;
    return db;
}

Db::~Db() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      readOnly_(other.readOnly_),
      file_(std::move(other.file_)),
      busyStarted_(std::move(other.busyStarted_)) {}

void Db::Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc, file_);
}

void Db::AfterWrite() noexcept {
    struct stat st {};
    const std::string wal = file_ + "-wal";
    if (::stat(wal.c_str(), &st) != 0 || st.st_size < kWalCheckpointBytes) return;
    // Not worth waiting for: when readers or a writer are in the way, a later writer does it.
    sqlite3_busy_handler(db_, nullptr, nullptr);
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_handler(db_, BusyHandler, busyStarted_.get());
}

void Db::Begin(bool write) {
    Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

void Db::Rollback() noexcept {
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Db::CreateSchema(sqlite3* db) {
    const int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db, rc, "create the registry tables");
}

std::optional<int64_t> Db::Child(int64_t parent, std::u16string_view name) {
    Statement st(db_, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    st.Bind(1, parent).Bind(2, Fold(name));
    if (!st.Step()) return std::nullopt;
    return st.Int(0);
}

std::optional<int64_t> Db::Resolve(const KeyPath& path) {
    int64_t id = kRootKeyId;
    for (const auto& part : path) {
        auto child = Child(id, part);
        if (!child) return std::nullopt;
        id = *child;
    }
    return id;
}

int64_t Db::CreatePath(const KeyPath& path, bool* created) {
    int64_t id = kRootKeyId;
    bool made = false;
    for (const auto& part : path) {
        if (auto child = Child(id, part)) {
            id = *child;
            made = false;
            continue;
        }
        Statement st(db_, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
        st.Bind(1, id).Bind(2, WideToUtf8(part)).Bind(3, Fold(part));
        st.Run();
        id = sqlite3_last_insert_rowid(db_);
        made = true;
    }
    if (created != nullptr) *created = made;
    return id;
}

bool Db::KeyExists(int64_t id) {
    Statement st(db_, "SELECT 1 FROM keys WHERE id = ?1");
    st.Bind(1, id);
    return st.Step();
}

bool Db::HasSubKeys(int64_t id) {
    Statement st(db_, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    st.Bind(1, id);
    return st.Step();
}

std::vector<Db::NamedKey> Db::SubKeys(int64_t id) {
    Statement st(db_, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY folded");
    st.Bind(1, id);
    std::vector<NamedKey> out;
    while (st.Step())
        out.push_back({st.Int(0), Utf8ToWide(st.Text(1))});
    return out;
}

std::vector<std::u16string> Db::ValueNames(int64_t id) {
    Statement st(db_, "SELECT name FROM vals WHERE key = ?1 ORDER BY rowid");
    st.Bind(1, id);
    std::vector<std::u16string> out;
    while (st.Step())
        out.push_back(Utf8ToWide(st.Text(0)));
    return out;
}

std::optional<Db::StoredValue> Db::GetValue(int64_t key, std::u16string_view name) {
    Statement st(db_, "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
    st.Bind(1, key).Bind(2, Fold(name));
    if (!st.Step()) return std::nullopt;
    return StoredValue{Utf8ToWide(st.Text(0)), uint32_t(st.Int(1)), st.Blob(2)};
}

std::vector<Db::StoredValue> Db::Values(int64_t key) {
    Statement st(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid");
    st.Bind(1, key);
    std::vector<StoredValue> out;
    while (st.Step())
        out.push_back({Utf8ToWide(st.Text(0)), uint32_t(st.Int(1)), st.Blob(2)});
    return out;
}

void Db::SetValue(int64_t key, std::u16string_view name, uint32_t type, const uint8_t* data,
                  size_t size) {
    // A value set again keeps the spelling of its name and its place in the enumeration.
    Statement st(
        db_,
        "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.Bind(1, key).Bind(2, WideToUtf8(name)).Bind(3, Fold(name)).Bind(4, int64_t(type));
    st.BindBlob(5, data, size);
    st.Run();
}

bool Db::DeleteValue(int64_t key, std::u16string_view name) {
    Statement st(db_, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    st.Bind(1, key).Bind(2, Fold(name));
    st.Run();
    return sqlite3_changes(db_) > 0;
}

void Db::DeleteValues(int64_t key) {
    Statement st(db_, "DELETE FROM vals WHERE key = ?1");
    st.Bind(1, key);
    st.Run();
}

void Db::DeleteSubtree(int64_t id, bool self) {
    std::vector<int64_t> ids;
    {
        Statement st(db_,
                     "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL "
                     "SELECT keys.id FROM keys JOIN t ON keys.parent = t.id) SELECT id FROM t");
        st.Bind(1, id);
        while (st.Step())
            ids.push_back(st.Int(0));
    }
    for (const int64_t key : ids) {
        DeleteValues(key);
        if (key == id && (!self || id == kRootKeyId)) continue;
        Statement st(db_, "DELETE FROM keys WHERE id = ?1");
        st.Bind(1, key);
        st.Run();
    }
}

std::vector<KeyPath> Db::Grants() {
    Statement st(db_, "SELECT path FROM grants ORDER BY folded");
    std::vector<KeyPath> out;
    while (st.Step())
        out.push_back(SplitStoredPath(st.Text(0)));
    return out;
}

void Db::AddGrant(const KeyPath& path) {
    Statement st(db_, "INSERT OR REPLACE INTO grants(folded, path) VALUES(?1, ?2)");
    st.Bind(1, FoldPath(path)).Bind(2, JoinStoredPath(path));
    st.Run();
}

void Db::RemoveGrant(const KeyPath& path) {
    Statement st(db_, "DELETE FROM grants WHERE folded = ?1");
    st.Bind(1, FoldPath(path));
    st.Run();
}

}  // namespace tarvos::platform::registry::detail
