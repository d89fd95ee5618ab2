/*
 * Applies a first master password or a change across a PasswordHomes, undoing completed steps when
 * a later one throws. ChangeMasterPassword first matches the current password against the stored
 * one. It then changes the Coffer, master key, stored password and hint in that order, recording
 * each success in a flag so that the roll-back undoes only the steps that happened. PutBack wraps
 * each undo, so a failing undo is logged to stderr and never stops the others.
 */
#include "master_password.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <exception>
#include <optional>

namespace tarvos::masterpwui {
namespace {

bool SameText(std::u16string_view a, std::u16string_view b) {
    // Once the lengths agree, the bytes are compared in constant time.
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Runs one step of putting a home back; false when it failed.
template <typename Step>
bool PutBack(const char* what, Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MasterPwUi: putting back %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "MasterPwUi: putting back %s failed\n", what);
    }
    return false;
}

}  // namespace

ChangeOutcome ChangeMasterPassword(PasswordHomes& homes, std::u16string_view current,
                                   std::u16string_view next, std::u16string_view hint) {
    // Empty input is reported as a wrong current password before any home is read.
    if (current.empty() || next.empty()) return ChangeOutcome::kWrongCurrent;
    try {
        const Secret stored = homes.StoredPassword();
        // When no password is stored, the current password also counts as wrong.
        if (stored.view().empty() || !SameText(stored.view(), current)) {
            return ChangeOutcome::kWrongCurrent;
        }
    } catch (...) {
        return ChangeOutcome::kFailed;
    }

    bool cofferChanged = false;
    bool keyChanged = false;
    bool passwordStored = false;
    std::optional<std::u16string> oldHint;
    try {
        // The flag stays false both when the account has no Coffer and when this call throws, so
        // the roll-back re-keys the Coffer only when it really moved.
        cofferChanged = homes.ChangeCofferPassword(current, next);
        homes.ChangeMasterKey(current, next);
        keyChanged = true;
        // The old hint is read before the password is stored, so it is on hand whenever the stored
        // password has to be undone.
        oldHint = homes.StoredHint();
        homes.StorePassword(next);
        passwordStored = true;
        homes.StoreHint(hint);
        return ChangeOutcome::kChanged;
    } catch (...) {
    }
    // Back to the current password, the latest step first.
    bool restored = true;
    if (passwordStored) {
        restored &= PutBack("the stored password", [&] { homes.StorePassword(current); });
        if (oldHint) restored &= PutBack("the hint", [&] { homes.StoreHint(*oldHint); });
    }
    if (keyChanged) {
        restored &= PutBack("the master key", [&] { homes.ChangeMasterKey(next, current); });
    }
    if (cofferChanged) {
        restored &= PutBack("the Coffer", [&] { homes.ChangeCofferPassword(next, current); });
    }
    // kFailed when every undo succeeded, kInconsistent when any undo failed.
    return restored ? ChangeOutcome::kFailed : ChangeOutcome::kInconsistent;
}

bool SetInitialMasterPassword(PasswordHomes& homes, std::u16string_view password,
                              std::u16string_view hint) {
    std::optional<Secret> oldPassword;
    std::optional<std::u16string> oldHint;
    try {
        oldPassword = homes.StoredPassword();
        oldHint = homes.StoredHint();
        homes.StorePassword(password);
        homes.StoreHint(hint);
        homes.CreateMasterKey(password);
        return true;
    } catch (...) {
    }
    // PutBack's results are ignored here; the answer is false either way.
    if (oldPassword)
        PutBack("the stored password", [&] { homes.StorePassword(oldPassword->view()); });
    if (oldHint) PutBack("the hint", [&] { homes.StoreHint(*oldHint); });
    return false;
}

}  // namespace tarvos::masterpwui
