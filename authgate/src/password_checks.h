#pragma once
// How the authentication dialog decides whether a typed password is accepted, and which hint it
// shows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auth_context.h"

namespace tarvos::authgate {

// True when the password is the account's master password (its key store's key 2).
bool IsMasterPassword(std::u16string_view accountSid, std::u16string_view password);

// RandomKeyTest's answers of its own.
inline constexpr uint32_t kRandomKeyNoPath = 1;
inline constexpr uint32_t kRandomKeyNoKey = 24;
// VerifyProviderPassword's answer for a password it refuses.
inline constexpr int32_t kProviderRefused = 12;

// 0 when the account's random file key opens the second key slot of the encrypted file (plain or
// self-decrypting); kRandomKeyNoPath without a path or key-store folder, kRandomKeyNoKey when the
// key store has no key, ZUZA_E_WRONG_KEY when the key does not match, or CipherCore's status for
// a file it cannot read.
uint32_t RandomKeyTest(std::u16string_view path, std::u16string_view accountSid);

struct PasswordVerdict {
    bool accepted = false;
    int32_t passwordType = kFilePassword;
};

// With a file list: the password of any listed file (a file password), else the master password
// when the first listed file is the account's own (a master password). Without a list: the
// master password, reported with the file-password type as callers expect.
PasswordVerdict CheckPassword(const AuthContext& context, const std::vector<std::u16string>& files,
                              std::u16string_view password);

// The default hint of the account's database without a file list, else the first listed file's
// hint; empty when none can be found.
std::u16string FindHint(const AuthContext& context, const std::vector<std::u16string>& files);

// The password provider's check: 0 when the password is the stored Windows password or opens the
// file, else kProviderRefused.
int32_t VerifyProviderPassword(std::u16string_view password, std::u16string_view file);

}  // namespace tarvos::authgate
