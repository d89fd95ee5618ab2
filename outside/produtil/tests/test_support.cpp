/*
 * Builds the per-test environment. ProductMachine's locale_ member is declared before root_, so
 * the locale variables are cleared before the machine root exists and restored after it is gone.
 * The constructor places the English language file in the product folder. Settings go into the
 * suite's key under the machine or current-user root.
 */
#include "test_support.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace produtil_tests {
namespace {

// The three slots of saved_ match these names by index.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
namespace reg = tarvos::platform::registry;

void SetString(reg::Root root, std::u16string_view name, std::u16string_view value) {
    reg::Key key;
    // A non-zero result from either call throws, so a test never goes on with the setting
    // unwritten.
    if (reg::Key::Create(root, kSuiteKey, reg::kAllAccess, key) != 0 ||
        key.SetString(name, value) != 0) {
        throw std::runtime_error("cannot write a test setting");
    }
}

}  // namespace

LocaleEnvironment::LocaleEnvironment() {
    for (size_t i = 0; i < 3; ++i) {
        // Only variables that are set get saved. An unset one leaves its slot empty, and the
        // destructor unsets it again.
        if (const char* value = std::getenv(kLocaleVariables[i])) saved_[i] = value;
        ::unsetenv(kLocaleVariables[i]);
    }
}

LocaleEnvironment::~LocaleEnvironment() {
    for (size_t i = 0; i < 3; ++i) {
        if (saved_[i]) {
            ::setenv(kLocaleVariables[i], saved_[i]->c_str(), 1);
        } else {
            ::unsetenv(kLocaleVariables[i]);
        }
    }
}

ProductMachine::ProductMachine() {
    // Every machine starts with English.lng, the default the language tests expect.
    tarvos::testing::WriteFileBytes(productHost() / "Language" / "English.lng",
                                    "Greeting=Hello\nFarewell=Goodbye\n");
}

std::filesystem::path ProductMachine::productHost() const {
    return root_.driveC() / "Program Files" / "Qarnco" / "Tarvos";
}

std::filesystem::path ProductMachine::Host(std::u16string_view windowsPath) const {
    return tarvos::platform::ToHostPath(windowsPath);
}

void ProductMachine::SetMachineString(std::u16string_view name, std::u16string_view value) const {
    SetString(reg::Root::kLocalMachine, name, value);
}

void ProductMachine::SetUserString(std::u16string_view name, std::u16string_view value) const {
    SetString(reg::Root::kCurrentUser, name, value);
}

std::u16string SidOf(const tarvos::testing::TemporaryAccount& account) {
    return tarvos::platform::Utf8ToWide(tarvos::platform::SidOfUid(account.uid()));
}

}  // namespace produtil_tests
