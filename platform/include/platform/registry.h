#pragma once
// The registry over the machine root: HKEY_LOCAL_MACHINE and one HKEY_CURRENT_USER hive per
// account, each a SQLite file ("registry/HKLM.db", "registry/users/<SID>.db"), safe with several
// processes reading and writing at once.
//
// Key and value names compare without regard to case, as on Windows. Calls report Win32 error
// codes (win_error.h): kErrorFileNotFound for a missing key or value, kErrorMoreData when a buffer
// is too small, kErrorAccessDenied for a handle opened without the access a call needs, or a hive
// another account owns.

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
    Key() = default;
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

    // Convenience for the common types.
    uint32_t SetString(std::u16string_view name, std::u16string_view text,
                       ValueType type = kString);
    uint32_t SetDword(std::u16string_view name, uint32_t value);
    std::optional<std::u16string> GetString(std::u16string_view name) const;
    std::optional<uint32_t> GetDword(std::u16string_view name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Deletes a key with all its subkeys and values.
uint32_t DeleteTree(Root root, std::u16string_view path, uint32_t view = 0);
// Deletes a key that has no subkeys.
uint32_t DeleteKey(Root root, std::u16string_view path, uint32_t view = 0);

// Which account's hive HKEY_CURRENT_USER is for this process: the calling account unless a
// service impersonates another (the empty string returns to the caller's own).
void SetCurrentUserSidForThread(const std::string& sid);

}  // namespace tarvos::platform::registry
