#pragma once
// Setting and changing the master password in its three homes: BulkCipher's master key, the
// stored Windows password and hint in the product database, and the Coffer's password.
//
// A change moves every home from the current password to the new one, and when any step fails
// moves the homes already changed back, so that afterwards exactly one password (the current or
// the new) opens all three. The stored password goes last: it is the home DriveMgr derives the
// Coffer's key from and AuthGate checks against, and the simplest to put back.

#include <memory>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace tarvos::masterpwui {

using Secret = platform::SecretText<char16_t>;

// The homes of the master password. Every operation throws on failure and changes nothing then.
class PasswordHomes {
public:
    virtual ~PasswordHomes() = default;

    // The stored Windows password (empty when none is stored) and hint.
    virtual Secret StoredPassword() = 0;
    virtual std::u16string StoredHint() = 0;
    virtual void StorePassword(std::u16string_view password) = 0;
    virtual void StoreHint(std::u16string_view hint) = 0;

    // Makes the master key anew from a password (the first time, or when there is none).
    virtual void CreateMasterKey(std::u16string_view password) = 0;
    // Moves the master key from one password to the other; makes it from the new one when the
    // account has none yet.
    virtual void ChangeMasterKey(std::u16string_view current, std::u16string_view next) = 0;

    // Re-keys the Coffer of the calling account; false when the account has no Coffer.
    virtual bool ChangeCofferPassword(std::u16string_view current, std::u16string_view next) = 0;
};

enum class ChangeOutcome {
    kChanged,       // every home holds the new password
    kWrongCurrent,  // the current password is not the stored one; nothing changed
    kFailed,        // a step failed; every home holds the current password again
    kInconsistent,  // a step failed and putting a home back failed too
};

ChangeOutcome ChangeMasterPassword(PasswordHomes& homes, std::u16string_view current,
                                   std::u16string_view next, std::u16string_view hint);

// The first master password: stored password and hint, then the master key. False when a step
// failed (the stored values are put back).
bool SetInitialMasterPassword(PasswordHomes& homes, std::u16string_view password,
                              std::u16string_view hint);

// The product's homes: ProdUtil's database, BulkCipher, and DriveMgr.dll from the product folder
// (loaded for the object's life; without it a change fails).
std::unique_ptr<PasswordHomes> ProductPasswordHomes();

}  // namespace tarvos::masterpwui
