#pragma once
// Private to the registry: one SQLite connection to one hive file, and the key tree stored in it.
//
// A hive file holds
//   keys(id, parent, name, folded)           the tree; id 1 is the hive's root key (parent NULL)
//   vals(key, name, folded, type, data)      the values of each key, in the order they were made
//   grants(folded, path)                     HKLM.db only: the subtrees opened to every account
// Names keep their spelling in "name" (UTF-8) and are compared through "folded" (ASCII letters in
// lower case). Key ids are never reused (AUTOINCREMENT), so a handle that remembers an id can tell
// that its key was deleted even when another of the same name was made since.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvos::platform::registry::detail {

// How a call fails inside the registry; the public functions return its code.
struct Failure {
    uint32_t code;
    std::string what;
};

// The folded form a name is compared by: UTF-8 with ASCII letters in lower case.
std::string Fold(std::u16string_view name);

// A key path as components (neither empty nor holding '\').
using KeyPath = std::vector<std::u16string>;
// The folded form of a whole path, components joined by '\'.
std::string FoldPath(const KeyPath& path);
// True when `prefix` is the path itself or one of the keys above it.
bool IsAtOrBelow(const KeyPath& path, const KeyPath& prefix);

inline constexpr int64_t kRootKeyId = 1;

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, const uint8_t* data, size_t size);
    // Runs one step: true while there is a row.
    bool Step();
    // Runs to the end (for statements that return no rows).
    void Run();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<uint8_t> Blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One connection. Opened per call and closed after it, so nothing is held between calls (or
// across a fork).
class Db {
public:
    // Opens an existing hive file read-write, or read-only when the caller may not write it.
    explicit Db(const std::filesystem::path& file);
    // An empty hive held in memory, read-only: what a hive that does not exist (and that the caller
    // may not make) reads as.
    static Db Empty();
    ~Db();
    Db(Db&& other) noexcept;
    Db& operator=(Db&&) = delete;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool ReadOnly() const { return readOnly_; }
    sqlite3* handle() const { return db_; }
    void Exec(const char* sql);

    // Runs fn in one transaction and returns what it returns: a read transaction, or a write
    // transaction that takes the write lock at its start (BEGIN IMMEDIATE, so it never has to be
    // upgraded). Should SQLite still report the database busy, the whole transaction runs again.
    template <typename Fn>
    auto Read(Fn&& fn) {
        return Transaction(false, fn);
    }
    template <typename Fn>
    auto Write(Fn&& fn) {
        return Transaction(true, fn);
    }

    // The tree (inside a transaction).
    std::optional<int64_t> Child(int64_t parent, std::u16string_view name);
    std::optional<int64_t> Resolve(const KeyPath& path);
    // Makes the keys of the path that are missing; *created tells whether the last one was made.
    int64_t CreatePath(const KeyPath& path, bool* created);
    bool KeyExists(int64_t id);
    bool HasSubKeys(int64_t id);
    struct NamedKey {
        int64_t id;
        std::u16string name;
    };
    std::vector<NamedKey> SubKeys(int64_t id);
    std::vector<std::u16string> ValueNames(int64_t id);
    struct StoredValue {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::optional<StoredValue> GetValue(int64_t key, std::u16string_view name);
    std::vector<StoredValue> Values(int64_t key);
    void SetValue(int64_t key, std::u16string_view name, uint32_t type, const uint8_t* data,
                  size_t size);
    bool DeleteValue(int64_t key, std::u16string_view name);
    void DeleteValues(int64_t key);
    // Deletes the key's subkeys (with everything below them) and its values; with `self` also the
    // key itself.
    void DeleteSubtree(int64_t id, bool self);

    // Grants (HKLM.db).
    std::vector<KeyPath> Grants();
    void AddGrant(const KeyPath& path);
    void RemoveGrant(const KeyPath& path);

    // Makes a new hive file's tables in an empty database (used before the file is published).
    static void CreateSchema(sqlite3* db);

private:
    Db() = default;
    template <typename Fn>
    auto Transaction(bool write, Fn& fn);
    void Begin(bool write);
    void Rollback() noexcept;
    // Checkpoints the WAL when it has grown long (see registry_db.cpp).
    void AfterWrite() noexcept;

    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    std::string file_;
    // When the busy handler began to wait (kept apart so that it stays put when the Db moves).
    std::unique_ptr<int64_t> busyStarted_ = std::make_unique<int64_t>(0);
};

// The Win32 code for a SQLite result.
uint32_t ErrorOf(sqlite3* db, int rc);
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc, const std::string& what);
// True for the results that mean "try again".
bool IsBusy(int rc);

struct BusyFailure {
    Failure failure;
};

// Retries a transaction that found the database busy where SQLite's busy handler does not wait
// (a read-only reader while a writer rebuilds the WAL's index, a WAL lock race): up to
// kBusyRetries times, pausing 1, 2, ... up to 20 ms (about 4 s in all).
void PauseBeforeRetry(int attempt);
inline constexpr int kBusyRetries = 200;

template <typename Fn>
auto Db::Transaction(bool write, Fn& fn) {
    for (int attempt = 0;; ++attempt) {
        try {
            Begin(write);
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                Exec("COMMIT");
                if (write) AfterWrite();
                return;
            } else {
                auto result = fn();
                Exec("COMMIT");
                if (write) AfterWrite();
                return result;
            }
        } catch (const BusyFailure& busy) {
            Rollback();
            if (attempt >= kBusyRetries) throw busy.failure;
            PauseBeforeRetry(attempt);
        } catch (...) {
            Rollback();
            throw;
        }
    }
}

}  // namespace tarvos::platform::registry::detail
