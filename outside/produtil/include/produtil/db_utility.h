#pragma once
// The product database, SQLite underneath:
//   DBUtility()            the calling account's: <product data folder>Tarvos.db
//   DBUtility(sid)         another account's (only root may open one not its own)
//   DBUtility(name, kind)  a database shared by every account in C:\ProgramData\Qarnco\Tarvos\ .
//                          ("Tarvos" or "Tarvos.db" is the product's); kind 0 is the only kind
// An account's database and its folder are private to the account (0600, 0700). Several processes
// may use one database at a time: writers wait for each other up to a time-out.
//
// Statements are run one at a time; text after the first statement is refused. Values that come
// from outside the caller belong in bound parameters ("?" in the statement): the text-only forms
// are for statements whose whole text the caller fixes itself. Failures raise ExceptionUtility.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "produtil/exception_utility.h"
#include "produtil/export.h"

// One bound parameter: NULL, an integer, a real, UTF-16 text or bytes.
class PRODUTIL_API DBValue {
public:
    using Storage =
        std::variant<std::monostate, int64_t, double, std::u16string, std::vector<uint8_t>>;

    DBValue() = default;
    DBValue(std::nullptr_t) {}
    DBValue(int value) : value_(int64_t{value}) {}
    DBValue(unsigned value) : value_(int64_t{value}) {}
    DBValue(long value) : value_(int64_t{value}) {}
    DBValue(long long value) : value_(int64_t{value}) {}
    DBValue(double value) : value_(value) {}
    DBValue(std::u16string_view text) : value_(std::u16string(text)) {}
    DBValue(const char16_t* text) : value_(std::u16string(text)) {}
    DBValue(std::u16string text) : value_(std::move(text)) {}
    DBValue(std::vector<uint8_t> bytes) : value_(std::move(bytes)) {}

    const Storage& value() const { return value_; }

private:
    Storage value_;
};

class PRODUTIL_API DBUtility {
public:
    DBUtility();
    explicit DBUtility(std::u16string_view accountSid);
    DBUtility(std::u16string_view name, int providerKind);
    ~DBUtility();
    DBUtility(DBUtility&&) noexcept;
    DBUtility& operator=(DBUtility&&) noexcept;
    DBUtility(const DBUtility&) = delete;
    DBUtility& operator=(const DBUtility&) = delete;

    // True when the database has a table of that name.
    bool IsExist(std::u16string_view table);

    // Runs a statement; raises on failure.
    void Execute(std::u16string_view statement);
    void Execute(std::u16string_view statement, std::span<const DBValue> parameters);
    void Execute(std::u16string_view statement, std::initializer_list<DBValue> parameters);

    // The first column of the first row as text (NULL gives an empty text). Without a row it
    // raises ExceptionUtility with the text "nothing to read".
    std::u16string Execute_string(std::u16string_view statement);
    std::u16string Execute_string(std::u16string_view statement,
                                  std::span<const DBValue> parameters);
    std::u16string Execute_string(std::u16string_view statement,
                                  std::initializer_list<DBValue> parameters);

    // Runs fn inside one transaction (BEGIN IMMEDIATE ... COMMIT), rolled back when fn raises.
    template <typename Fn>
    void InTransaction(Fn&& fn) {
        Begin();
        try {
            fn();
        } catch (...) {
            Rollback();
            throw;
        }
        Commit();
    }

    // The host path of the database file.
    const std::string& FilePath() const;

    struct Impl;

private:
    void Begin();
    void Commit();
    void Rollback() noexcept;

    std::unique_ptr<Impl> impl_;
};
