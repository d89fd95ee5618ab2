/*
 * Shared helpers for the HostEnv tests. The read wrappers call the library's INI read exports with
 * guard-filled buffers and return status, count and text together. Thin registry helpers seed keys
 * and check them: setup helpers assert on every step, while query helpers turn an open or query
 * failure into an empty optional so a test can check absence. The fixture constructor creates the
 * product folder under the test's machine root, then writes the installation folder into both the
 * machine and the user suite key.
 */
#include "hostenv_fixture.h"

#include <vector>

#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::hostenv_tests {

// `count` goes in as the buffer size in bytes and comes back as the library left it. Text is taken
// only on HT_OK and stops at the first NUL within the bytes/2 units the call was told about. With
// the default 520 bytes that is at most 260 units.
ReadResult ReadItem(int32_t item, uint32_t bytes) {
    // Two units beyond the announced size, and 0xFFFF everywhere, so that units the call never
    // wrote can be told from ones it did.
    std::vector<char16_t> buffer(bytes / 2 + 2, u'\xFFFF');
    ReadResult result;
    result.count = bytes;
    result.status = HT_ReadINIFileW(item, buffer.data(), &result.count);
    if (result.status == HT_OK) {
        size_t n = 0;
        while (n < bytes / 2 && buffer[n] != 0)
            ++n;
        result.text.assign(buffer.data(), n);
    }
    return result;
}

AnsiReadResult ReadItemAnsi(int32_t item, uint32_t chars) {
    // One extra char past `chars`, and 0x7F everywhere, so unwritten bytes are recognisable. Text
    // is everything up to the first NUL.
    std::vector<char> buffer(chars + 1, '\x7F');
    AnsiReadResult result;
    result.count = chars;
    result.status = HT_ReadINIFileA(item, buffer.data(), &result.count);
    if (result.status == HT_OK) result.text = buffer.data();
    return result;
}

void SetString(registry::Root root, std::u16string_view key, std::u16string_view name,
               std::u16string_view value) {
    // ASSERT_EQ in a void helper ends only this helper on failure; the calling test keeps running,
    // with the failure recorded.
    registry::Key k;
    ASSERT_EQ(registry::Key::Create(root, key, registry::kAllAccess, k), 0u);
    ASSERT_EQ(k.SetString(name, value), 0u);
}

void SetDword(registry::Root root, std::u16string_view key, std::u16string_view name,
              uint32_t value) {
    registry::Key k;
    ASSERT_EQ(registry::Key::Create(root, key, registry::kAllAccess, k), 0u);
    ASSERT_EQ(k.SetDword(name, value), 0u);
}

std::optional<registry::Value> GetValue(registry::Root root, std::u16string_view key,
                                        std::u16string_view name) {
    registry::Key k;
    // A key that will not open and a missing value both give nullopt, so absence can be told from
    // an empty string.
    if (registry::Key::Open(root, key, registry::kQueryValue, k) != 0) return std::nullopt;
    registry::Value value;
    if (k.QueryValue(name, value) != 0) return std::nullopt;
    return value;
}

std::optional<std::u16string> GetString(registry::Root root, std::u16string_view key,
                                        std::u16string_view name) {
    registry::Key k;
    if (registry::Key::Open(root, key, registry::kQueryValue, k) != 0) return std::nullopt;
    return k.GetString(name);
}

void DeleteValue(registry::Root root, std::u16string_view key, std::u16string_view name) {
    registry::Key k;
    ASSERT_EQ(registry::Key::Open(root, key, registry::kSetValue, k), 0u);
    // The result of DeleteValue is ignored, so deleting an absent value does not fail the test;
    // only the key has to open.
    k.DeleteValue(name);
}

bool KeyExists(registry::Root root, std::u16string_view key) {
    registry::Key k;
    return registry::Key::Open(root, key, registry::kQueryValue, k) == 0;
}

std::string Narrow(std::u16string_view text) {
    return platform::WideToUtf8(text);
}

HostEnvTest::HostEnvTest() {
    std::filesystem::create_directories(ProductFolder());
    // What the installer leaves: the machine suite key with the installation folder, opened to
    // every account, and the current user's copy of it.
    registry::GrantUsersWrite(kSuiteKey);
    SetString(registry::Root::kLocalMachine, kSuiteKey, u"sSystemDir", kProductFolder);
    SetString(registry::Root::kCurrentUser, kSuiteKey, u"sSystemDir", kProductFolder);
}

std::filesystem::path HostEnvTest::Host(std::u16string_view windowsPath) const {
    return platform::ToHostPath(windowsPath);
}

void HostEnvTest::MakeRunKey() const {
    registry::Key key;
    ASSERT_EQ(
        registry::Key::Create(registry::Root::kLocalMachine, kRunKey, registry::kAllAccess, key),
        0u);
}

}  // namespace tarvos::hostenv_tests
