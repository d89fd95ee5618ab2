#pragma once
// The registry over the machine root: HKEY_LOCAL_MACHINE and one HKEY_CURRENT_USER hive per
// account, each a SQLite file ("registry/HKLM.db", "registry/users/<SID>.db"), safe with several
// processes reading and writing at once.
//
// Key and value names compare without regard to case, as on Windows (ASCII letters; a name keeps
// the spelling it was made with). Paths separate keys with '\'; leading and trailing backslashes
// are ignored and the empty path is the root key itself. Calls report Win32 error codes
// (win_error.h): kErrorFileNotFound for a missing key or value, kErrorMoreData when a buffer is too
// small, kErrorAccessDenied for a handle opened without the access a call needs, or a hive another
// account owns, kErrorKeyDeleted for a handle whose key was deleted since it was opened.
//
// Every call opens the hive it needs and finishes its change in one transaction; a Key remembers
// its hive, its path and which key it opened, so several processes may read and write one hive.
//
// Access control stands in for the registry's ACLs:
// - HKLM.db belongs to root (mode 0644): only root writes HKEY_LOCAL_MACHINE; another account that
//   opens a key for writing, makes one or deletes one gets kErrorAccessDenied. (In a machine root
//   that an ordinary account owns, that account makes HKLM.db and is the one who writes it.)
// - Except below the keys root opens to every account with GrantUsersWrite (on Windows: an ACL
//   giving Users full control of a key). Those subtrees live in a second file, HKLM-shared.db
//   (mode 0666), which root and every account read and write; the list of opened keys stays in
//   HKLM.db, so only root decides which keys those are. Deleting an opened key itself (not what is
//   below it) is root's.
// - A user's hive (registry/users/<SID>.db, mode 0600) is made by the user's own process on first
//   use; opening another account's hive fails with kErrorAccessDenied unless the caller is root.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::platform::registry {

enum class Root { kLocalMachine, kCurrentUser };

enum ValueType : uint32_t {
    kNone = 0,
    kString = 1,        // REG_SZ: UTF-16LE with its terminator
    kExpandString = 2,  // REG_EXPAND_SZ
    kBinary = 3,        // REG_BINARY
    kDword = 4,         // REG_DWORD, little-endian
    kMultiString = 7,   // REG_MULTI_SZ: strings each ended by a zero, and one more zero
    kQword = 11,        // REG_QWORD
};

enum AccessRight : uint32_t {
    kQueryValue = 0x0001,
    kSetValue = 0x0002,
    kCreateSubKey = 0x0004,
    kEnumerateSubKeys = 0x0008,
    kDelete = 0x00010000,
    kRead = 0x00020019,
    kWrite = 0x00020006,
    kAllAccess = 0x000F003F,
    // Views of a 64-bit machine: "Software\X" in the 32-bit view is "Software\WOW6432Node\X".
    kView64 = 0x0100,
    kView32 = 0x0200,
};

struct Value {
    ValueType type = kNone;
    std::vector<uint8_t> data;
};

class Key {
public:
    Key();  // defined with Impl: an inline one would need Impl's destructor in every caller
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Opens an existing key (kErrorFileNotFound when it does not exist).
    static uint32_t Open(Root root, std::u16string_view path, uint32_t access, Key& out);
    // Opens a key, creating it and the keys above it when missing.
    static uint32_t Create(Root root, std::u16string_view path, uint32_t access, Key& out,
                           bool* created = nullptr);

    bool IsOpen() const { return impl_ != nullptr; }

    // A value's type and data; the empty name is the key's default value.
    uint32_t QueryValue(std::u16string_view name, Value& out) const;
    // The Win32 form: copies into buffer when it fits and always reports the size in *bytes;
    // kErrorMoreData when the buffer is too small (buffer may be null to ask for the size).
    uint32_t QueryValue(std::u16string_view name, uint32_t* type, uint8_t* buffer,
                        uint32_t* bytes) const;
    uint32_t SetValue(std::u16string_view name, ValueType type, std::span<const uint8_t> data);
    uint32_t DeleteValue(std::u16string_view name);
    uint32_t SubKeyNames(std::vector<std::u16string>& out) const;
    uint32_t ValueNames(std::vector<std::u16string>& out) const;

    // Convenience for the common types. SetString stores the text and one terminating zero; for
    // kMultiString the text holds the strings each ended by a zero, so the stored value ends with
    // two. GetString gives back what SetString took (kString, kExpandString up to the first zero;
    // kMultiString without its last zero); both getters give nullopt for another type or an error.
    uint32_t SetString(std::u16string_view name, std::u16string_view text,
                       ValueType type = kString);
    uint32_t SetDword(std::u16string_view name, uint32_t value);
    std::optional<std::u16string> GetString(std::u16string_view name) const;
    std::optional<uint32_t> GetDword(std::u16string_view name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Deletes a key with all its subkeys and values (the empty path: everything in the root key, which
// itself stays).
uint32_t DeleteTree(Root root, std::u16string_view path, uint32_t view = 0);
// Deletes a key that has no subkeys (kErrorAccessDenied when it has some, as on Windows).
uint32_t DeleteKey(Root root, std::u16string_view path, uint32_t view = 0);

// Opens a key of HKEY_LOCAL_MACHINE and everything below it to every account (see above), making
// the key when it is missing; what it holds already moves along. Only root (the writer of HKLM.db)
// may: kErrorAccessDenied otherwise. Granting a key at or below an opened one changes nothing.
uint32_t GrantUsersWrite(std::u16string_view hklmPath);

// A string value of HKLM as root set it: for a key root opened to every account, the copy of the
// key's own values that HKLM.db keeps from root's changes (what other accounts wrote there is not
// seen); for any other key of HKLM.db, its value. Nullopt when there is none, or it is no string.
// For settings that programs of every account trust, such as the product folder.
std::optional<std::u16string> QueryRootString(std::u16string_view hklmPath,
                                              std::u16string_view name);

// Which account's hive HKEY_CURRENT_USER is for the calling thread: the calling account unless a
// service (root) acts for another by its SID (the empty string returns to the caller's own). For
// any other caller, another account's SID makes HKEY_CURRENT_USER calls fail with
// kErrorAccessDenied. A Key keeps the hive it was opened in.
void SetCurrentUserSidForThread(const std::string& sid);

}  // namespace tarvos::platform::registry
