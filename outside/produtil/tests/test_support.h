#pragma once
// Fixtures of the ProdUtil tests: a fresh machine root with an installed product folder, children
// that run a piece of a test (optionally as another account), and a second account made for a
// test (from the shared fixtures) when the tests run as root.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace produtil_tests {

inline constexpr char16_t kSuiteKey[] = u"Software\\Qarnco Tarvos";

// The locale variables of the process, cleared for a test and put back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment();
    ~LocaleEnvironment();
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    std::optional<std::string> saved_[3];
};

// A machine root whose product folder (C:\Program Files\Qarnco\Tarvos) holds the English language
// file, with the locale variables cleared.
class ProductMachine {
public:
    ProductMachine();

    const tarvos::testing::TempMachineRoot& root() const { return root_; }
    std::filesystem::path productHost() const;
    std::filesystem::path Host(std::u16string_view windowsPath) const;

    void SetMachineString(std::u16string_view name, std::u16string_view value) const;
    void SetUserString(std::u16string_view name, std::u16string_view value) const;

private:
    LocaleEnvironment locale_;
    tarvos::testing::TempMachineRoot root_;
};

using tarvos::testing::AsOtherAccount;
using tarvos::testing::ForkChild;
using tarvos::testing::NobodyWhenRoot;
using tarvos::testing::OtherAccount;
using tarvos::testing::RunInChild;
using tarvos::testing::WaitChild;

// The SID of a throw-away account made for a test.
std::u16string SidOf(const tarvos::testing::TemporaryAccount& account);

}  // namespace produtil_tests
