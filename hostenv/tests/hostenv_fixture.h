#pragma once
// A fresh machine for each HostEnv test: its own machine root (and so its own registry), with the
// product installed the way the installer leaves it: the product folder, the machine suite key
// holding the installation folder and opened to every account, and the user's copy of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostenv/hostenv.h"
#include "platform/registry.h"
#include "testing/temp_machine_root.h"

namespace tarvos::hostenv_tests {

namespace registry = platform::registry;

inline constexpr std::u16string_view kSuiteKey = u"Software\\Qarnco Tarvos";
inline constexpr std::u16string_view kProductFolder = u"C:\\Program Files\\Qarnco\\Tarvos\\";
inline constexpr std::u16string_view kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

struct ReadResult {
    int32_t status = -1;
    std::u16string text;
    uint32_t count = 0;
};

// HT_ReadINIFileW with a buffer of `bytes` bytes.
ReadResult ReadItem(int32_t item, uint32_t bytes = 520);
// HT_ReadINIFileA with a buffer of `chars` characters.
struct AnsiReadResult {
    int32_t status = -1;
    std::string text;
    uint32_t count = 0;
};
AnsiReadResult ReadItemAnsi(int32_t item, uint32_t chars = 260);

// Direct registry access for setting up and checking what the library did.
void SetString(registry::Root root, std::u16string_view key, std::u16string_view name,
               std::u16string_view value);
void SetDword(registry::Root root, std::u16string_view key, std::u16string_view name,
              uint32_t value);
std::optional<registry::Value> GetValue(registry::Root root, std::u16string_view key,
                                        std::u16string_view name);
std::optional<std::u16string> GetString(registry::Root root, std::u16string_view key,
                                        std::u16string_view name);
void DeleteValue(registry::Root root, std::u16string_view key, std::u16string_view name);
bool KeyExists(registry::Root root, std::u16string_view key);

inline std::optional<std::u16string> UserValue(std::u16string_view name) {
    return GetString(registry::Root::kCurrentUser, kSuiteKey, name);
}

std::string Narrow(std::u16string_view text);

// Sets the locale variables for one test and puts them back afterwards.
class LocaleGuard {
public:
    explicit LocaleGuard(const char* lang, const char* lcAll = nullptr) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        if (lang != nullptr) ::setenv("LANG", lang, 1);
        if (lcAll != nullptr) ::setenv("LC_ALL", lcAll, 1);
    }
    ~LocaleGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class HostEnvTest : public ::testing::Test {
protected:
    HostEnvTest();

    const testing::TempMachineRoot& machine() const { return root_; }
    // The host path of a Windows path of this machine.
    std::filesystem::path Host(std::u16string_view windowsPath) const;
    // The product folder's host path.
    std::filesystem::path ProductFolder() const { return Host(kProductFolder); }
    // Makes the machine's Run key, as every Windows machine has one.
    void MakeRunKey() const;

private:
    testing::TempMachineRoot root_;
};

// A machine root without the product's keys.
class BareMachineTest : public ::testing::Test {
protected:
    const testing::TempMachineRoot& machine() const { return root_; }

private:
    testing::TempMachineRoot root_;
};

}  // namespace tarvos::hostenv_tests
