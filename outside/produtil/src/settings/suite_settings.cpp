/*
 * Reads and writes the product's settings under the suite key of HKLM and HKCU. The readers open
 * the key for query only, and turn a missing key or any thrown std::exception into nullopt.
 * SetUserDword creates the key when needed and raises on failure. AccountDword reads another
 * account's value by pointing this thread's HKCU at that SID only for the span of the read.
 */
#include "settings/suite_settings.h"

#include "platform/registry.h"
#include "platform/win_error.h"
#include "produtil/exception_utility.h"

namespace produtil {
namespace {

namespace reg = tarvos::platform::registry;

std::optional<reg::Key> OpenSuiteKey(reg::Root root) {
    reg::Key key;
    if (reg::Key::Open(root, kSuiteKey, reg::kQueryValue, key) != 0) return std::nullopt;
    return key;
}

// Points this thread's HKEY_CURRENT_USER at another account's hive while it lives.
class CurrentUserOf {
public:
    explicit CurrentUserOf(const std::string& sid) { reg::SetCurrentUserSidForThread(sid); }
    // Resetting to the empty SID returns the thread to its own HKCU, also when the read in between
    // throws.
    ~CurrentUserOf() { reg::SetCurrentUserSidForThread(std::string()); }
    CurrentUserOf(const CurrentUserOf&) = delete;
    CurrentUserOf& operator=(const CurrentUserOf&) = delete;
};

}  // namespace

std::optional<std::u16string> MachineString(std::u16string_view name) {
    try {
        auto key = OpenSuiteKey(reg::Root::kLocalMachine);
        return key ? key->GetString(name) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> RootMachineString(std::u16string_view name) {
    return reg::QueryRootString(kSuiteKey, name);
}

std::optional<std::u16string> UserString(std::u16string_view name) {
    try {
        auto key = OpenSuiteKey(reg::Root::kCurrentUser);
        return key ? key->GetString(name) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<uint32_t> UserDword(std::u16string_view name) {
    try {
        auto key = OpenSuiteKey(reg::Root::kCurrentUser);
        return key ? key->GetDword(name) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A failure code from Create or SetDword, or a caught SystemError's code, all end in one
// ExceptionUtility. Other exception types pass through unchanged.
void SetUserDword(std::u16string_view name, uint32_t value) {
    uint32_t error = 0;
    try {
        reg::Key key;
        error = reg::Key::Create(reg::Root::kCurrentUser, kSuiteKey, reg::kSetValue, key);
        if (error == 0) error = key.SetDword(name, value);
    } catch (const tarvos::platform::SystemError& e) {
        error = e.code();
    }
    if (error != 0) throw ExceptionUtility(error, "cannot write the product's user settings");
}

DwordRead AccountDword(const std::string& sid, std::u16string_view name) {
    try {
        CurrentUserOf user(sid);
        reg::Key key;
        const uint32_t error =
            reg::Key::Open(reg::Root::kCurrentUser, kSuiteKey, reg::kQueryValue, key);
        // A key that is absent counts as readable with no value, so IsReady gives kSetupNotRun
        // rather than kNotUsable. Any other open error gives the default DwordRead, which is not
        // readable.
        if (error == tarvos::platform::kErrorFileNotFound) return {true, std::nullopt};
        if (error != 0) return {};
        return {true, key.GetDword(name)};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace produtil
