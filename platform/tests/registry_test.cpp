/*
 * Tests the registry library and its command-line tool against a temporary machine root. The tests
 * cover value types and round trips, case-insensitive names, the access each handle call needs,
 * enumeration order, deletion, the 32-bit view's redirection, the hive files and their modes,
 * concurrent writers, and access control between root and other accounts. The fixture gives each
 * test a fresh root. Forked children, some running as test accounts, show what another process or
 * account sees. Library calls return 0 on success or an error code, which the tests compare with
 * the platform constants.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "test_users.h"
#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
namespace reg = tarvos::platform::registry;
using reg::Key;
using reg::Root;
using tarvos::testing::ForkChild;
using tarvos::testing::MachineRootEnvironment;
using tarvos::testing::ModeOf;
using tarvos::testing::OwnerOf;
using tarvos::testing::ProgramResult;
using tarvos::testing::RunInChild;
using tarvos::testing::RunProgram;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WaitChild;

// Short names for the machine-wide hive and the calling account's own hive.
constexpr Root kHKLM = Root::kLocalMachine;
constexpr Root kHKCU = Root::kCurrentUser;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) {
    return std::vector<uint8_t>(list);
}

// Encodes text as little-endian UTF-16 followed by a two-byte terminator, the layout string values
// are stored in. For example, u"ab" gives 61 00 62 00 00 00.
std::vector<uint8_t> Utf16z(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (const char16_t c : text) {
        out.push_back(uint8_t(c & 0xff));
        out.push_back(uint8_t(c >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // Other accounts must reach the machine root (mkdtemp makes it 0700).
    void OpenRootToEveryone() const { ASSERT_EQ(::chmod(root_.root().c_str(), 0755), 0); }
    // Every hive of the test lives in this folder under the machine root.
    fs::path RegistryFolder() const { return root_.root() / "registry"; }
    // Root makes the registry's folders (as the installer does); other accounts cannot.
    static void PrepareAsRoot() {
        // Opening the machine hive's root key is the call that makes the folder and hive files
        // here, while the process is root.
        Key key;
        ASSERT_EQ(Key::Open(kHKLM, u"", reg::kRead, key), 0u);
    }

    // A new temporary root for each test, so keys from one test never meet another's.
    TempMachineRoot root_;
};

// ---- Values ----

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTrip) {
    // The same round trip runs in both hives, so their storage behaves alike.
    for (const Root root : {kHKLM, kHKCU}) {
        Key key;
        bool created = false;
        // The root is fresh, so the key cannot exist yet and created must come back true.
        ASSERT_EQ(Key::Create(root, u"Software\\Qarnco\\Types", reg::kAllAccess, key, &created),
                  0u);
        EXPECT_TRUE(created);
        // One value per type, plus an empty binary value, each checked to come back byte for byte
        // with its type. The multi-string is two UTF-16 strings, each with its terminator,
        // followed by a final terminator.
        const std::vector<std::pair<reg::ValueType, std::vector<uint8_t>>> values{
            {reg::kString, Utf16z(u"hello")},
            {reg::kExpandString, Utf16z(u"%SystemRoot%\\x")},
            {reg::kMultiString, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
            {reg::kBinary, Bytes({0, 1, 2, 0xff, 0})},
            {reg::kDword, Bytes({5, 0, 0, 0x80})},
            {reg::kQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
            {reg::kBinary, {}},
        };
        for (size_t i = 0; i < values.size(); ++i) {
            // Names run v0 to v6. A single digit is enough while there are fewer than ten values.
            const std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i));
            ASSERT_EQ(key.SetValue(name, values[i].first, values[i].second), 0u) << i;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            const std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i));
            reg::Value value;
            ASSERT_EQ(key.QueryValue(name, value), 0u) << i;
            EXPECT_EQ(value.type, values[i].first) << i;
            EXPECT_EQ(value.data, values[i].second) << i;
        }
        // Convenience forms.
        ASSERT_EQ(key.SetString(u"", u"the default"), 0u);
        ASSERT_EQ(key.SetString(u"expand", u"%TEMP%", reg::kExpandString), 0u);
        // The explicit length of 8 keeps the embedded nulls, which a plain literal would cut off
        // at the first one.
        ASSERT_EQ(key.SetString(u"multi", std::u16string_view(u"one\0two\0", 8), reg::kMultiString),
                  0u);
        ASSERT_EQ(key.SetDword(u"count", 0xDEADBEEF), 0u);
        EXPECT_EQ(key.GetString(u""), u"the default");
        EXPECT_EQ(key.GetString(u"expand"), u"%TEMP%");
        // GetString gives back the text as it was set, without the terminator that storing adds.
        EXPECT_EQ(key.GetString(u"multi"), std::u16string(u"one\0two\0", 8));
        EXPECT_EQ(key.GetDword(u"count"), 0xDEADBEEFu);
        // The typed getters return nullopt when the value's type does not match, just as they do
        // for a missing value.
        EXPECT_EQ(key.GetDword(u"expand"), std::nullopt);
        EXPECT_EQ(key.GetString(u"count"), std::nullopt);
        EXPECT_EQ(key.GetString(u"missing"), std::nullopt);
        reg::Value raw;
        ASSERT_EQ(key.QueryValue(u"multi", raw), 0u);
        EXPECT_EQ(raw.type, reg::kMultiString);
        // SetString added one terminator to the 8 given characters: 9 UTF-16 units of 2 bytes
        // each.
        EXPECT_EQ(raw.data.size(), 9u * 2);  // "one\0two\0\0"
        // The empty name is the key's default value, stored like any string.
        ASSERT_EQ(key.QueryValue(u"", raw), 0u);
        EXPECT_EQ(raw.data, Utf16z(u"the default"));
        // Setting again replaces type and data.
        ASSERT_EQ(key.SetDword(u"v0", 7), 0u);
        EXPECT_EQ(key.GetDword(u"v0"), 7u);
    }
}

TEST_F(RegistryTest, ValuesPersistAcrossHandlesAndProcesses) {
    Key key;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Persist", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"n", 41), 0u);
    // A forked child opens the same key, which shows the value reached the hive rather than just
    // this handle. The child's write is then seen through the parent's handle, which was opened
    // earlier.
    const int code = RunInChild([] {
        Key other;
        if (Key::Open(kHKCU, u"Software\\Persist", reg::kAllAccess, other) != 0) return 1;
        if (other.GetDword(u"n") != 41u) return 2;
        return other.SetDword(u"n", 42) == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(key.GetDword(u"n"), 42u);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\MixedCase\\Child", reg::kAllAccess, key), 0u);
    Key same;
    // Every part of the path is matched without regard to case.
    ASSERT_EQ(Key::Open(kHKLM, u"SOFTWARE\\mixedcase\\CHILD", reg::kAllAccess, same), 0u);
    ASSERT_EQ(key.SetDword(u"ValueName", 1), 0u);
    EXPECT_EQ(same.GetDword(u"VALUENAME"), 1u);
    ASSERT_EQ(same.SetDword(u"valuename", 2), 0u);  // the same value: keeps its first spelling
    std::vector<std::u16string> names;
    ASSERT_EQ(key.ValueNames(names), 0u);
    // Only one value exists. It keeps the spelling it was first made with, while holding the data
    // of the later write.
    EXPECT_EQ(names, std::vector<std::u16string>{u"ValueName"});
    EXPECT_EQ(key.GetDword(u"ValueName"), 2u);

    bool created = true;
    Key again;
    // created starts true, so the check shows the call itself set it to false.
    ASSERT_EQ(Key::Create(kHKLM, u"software\\MIXEDCASE", reg::kAllAccess, again, &created), 0u);
    EXPECT_FALSE(created);
    Key software;
    ASSERT_EQ(Key::Open(kHKLM, u"Software", reg::kRead, software), 0u);
    ASSERT_EQ(software.SubKeyNames(names), 0u);
    // The subkey lists under its first spelling, not the spelling of the later Create.
    EXPECT_EQ(names, std::vector<std::u16string>{u"MixedCase"});
    // Non-ASCII names are kept as they are.
    ASSERT_EQ(key.SetDword(u"Grüße", 3), 0u);
    EXPECT_EQ(key.GetDword(u"Grüße"), 3u);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
    Key key;
    // A failed open leaves the key closed.
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Nothing", reg::kRead, key), p::kErrorFileNotFound);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(Key::Open(kHKCU, u"Software\\Nothing", reg::kRead, key), p::kErrorFileNotFound);
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Something", reg::kAllAccess, key), 0u);
    reg::Value value;
    EXPECT_EQ(key.QueryValue(u"absent", value), p::kErrorFileNotFound);
    uint32_t bytes = 0;
    // The buffer form with no type and no data pointer still reports not-found for a missing
    // value.
    EXPECT_EQ(key.QueryValue(u"absent", nullptr, nullptr, &bytes), p::kErrorFileNotFound);
    EXPECT_EQ(key.DeleteValue(u"absent"), p::kErrorFileNotFound);
    EXPECT_EQ(key.QueryValue(u"", value), p::kErrorFileNotFound);  // no default value yet
    Key closed;
    // A key that was never opened answers with the invalid-handle code.
    EXPECT_EQ(closed.QueryValue(u"x", value), p::kErrorInvalidHandle);
}

TEST_F(RegistryTest, BufferFormReportsTheSizeAndMoreData) {
    Key key;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Sizes", reg::kAllAccess, key), 0u);
    const auto data = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(key.SetValue(u"blob", reg::kBinary, data), 0u);

    uint32_t type = 0, bytes = 0;
    EXPECT_EQ(key.QueryValue(u"blob", &type, nullptr, &bytes), 0u);  // asking for the size
    EXPECT_EQ(type, uint32_t(reg::kBinary));
    EXPECT_EQ(bytes, 10u);

    uint8_t small[4] = {};
    bytes = sizeof small;
    type = 0;
    // A 4-byte buffer for 10 bytes of data fails with more-data. It still reports the type and
    // sets bytes to the 10 needed.
    EXPECT_EQ(key.QueryValue(u"blob", &type, small, &bytes), p::kErrorMoreData);
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(type, uint32_t(reg::kBinary));

    uint8_t exact[10] = {};
    bytes = sizeof exact;
    // An exact-size buffer succeeds. A null type pointer is allowed.
    EXPECT_EQ(key.QueryValue(u"blob", nullptr, exact, &bytes), 0u);
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(std::vector<uint8_t>(exact, exact + 10), data);

    uint8_t large[64] = {};
    bytes = sizeof large;
    // A larger buffer succeeds, and bytes is cut from 64 down to the 10 written.
    EXPECT_EQ(key.QueryValue(u"blob", nullptr, large, &bytes), 0u);
    EXPECT_EQ(bytes, 10u);

    // A data buffer without a size pointer is refused as an invalid parameter, although the type
    // alone may be asked for.
    EXPECT_EQ(key.QueryValue(u"blob", nullptr, large, nullptr), p::kErrorInvalidParameter);
    EXPECT_EQ(key.QueryValue(u"blob", &type, nullptr, nullptr), 0u);  // the type alone

    ASSERT_EQ(key.SetString(u"text", u"abc"), 0u);
    bytes = 0;
    EXPECT_EQ(key.QueryValue(u"text", &type, nullptr, &bytes), 0u);
    EXPECT_EQ(type, uint32_t(reg::kString));
    EXPECT_EQ(bytes, 8u);  // three characters and the terminator
    ASSERT_EQ(key.SetValue(u"empty", reg::kBinary, {}), 0u);
    bytes = 99;
    // An empty value succeeds with a buffer given and sets bytes from 99 to 0.
    EXPECT_EQ(key.QueryValue(u"empty", &type, large, &bytes), 0u);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(RegistryTest, HandlesNeedTheAccessTheirCallsUse) {
    Key setup;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Rights\\Sub", reg::kAllAccess, setup), 0u);
    ASSERT_EQ(setup.SetDword(u"n", 1), 0u);

    Key reader;
    // Query-value access covers reading values and listing their names. It does not cover changing
    // or deleting values, or listing subkeys.
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Rights\\Sub", reg::kQueryValue, reader), 0u);
    EXPECT_EQ(reader.GetDword(u"n"), 1u);
    EXPECT_EQ(reader.SetDword(u"n", 2), p::kErrorAccessDenied);
    EXPECT_EQ(reader.DeleteValue(u"n"), p::kErrorAccessDenied);
    std::vector<std::u16string> names;
    EXPECT_EQ(reader.ValueNames(names), 0u);
    EXPECT_EQ(reader.SubKeyNames(names), p::kErrorAccessDenied);

    Key writer;
    // Set-value access writes, but it cannot read a value in either form or list value names.
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Rights\\Sub", reg::kSetValue, writer), 0u);
    reg::Value value;
    EXPECT_EQ(writer.QueryValue(u"n", value), p::kErrorAccessDenied);
    uint32_t bytes = 0;
    EXPECT_EQ(writer.QueryValue(u"n", nullptr, nullptr, &bytes), p::kErrorAccessDenied);
    EXPECT_EQ(writer.ValueNames(names), p::kErrorAccessDenied);
    EXPECT_EQ(writer.SetDword(u"n", 3), 0u);

    Key parent;
    // Read access lists subkeys, and enumerate-subkeys access on its own does too.
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Rights", reg::kRead, parent), 0u);
    EXPECT_EQ(parent.SubKeyNames(names), 0u);
    EXPECT_EQ(names, std::vector<std::u16string>{u"Sub"});
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Rights", reg::kEnumerateSubKeys, parent), 0u);
    EXPECT_EQ(parent.SubKeyNames(names), 0u);
    // The write made through the set-value handle is seen through the first handle.
    EXPECT_EQ(setup.GetDword(u"n"), 3u);
}

TEST_F(RegistryTest, EnumeratesSubkeysByNameAndValuesInOrderMade) {
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Enum", reg::kAllAccess, key), 0u);
    // Subkeys are made out of order and with mixed case, to show that the listing sorts them
    // without regard to case.
    for (const auto* name : {u"delta", u"Alpha", u"charlie", u"Bravo"}) {
        Key sub;
        ASSERT_EQ(
            Key::Create(kHKLM, std::u16string(u"Software\\Enum\\") + name, reg::kAllAccess, sub),
            0u);
    }
    for (const auto* name : {u"zeta", u"Eta", u"", u"theta"}) {
        ASSERT_EQ(key.SetDword(name, 1), 0u);
    }
    std::vector<std::u16string> names;
    ASSERT_EQ(key.SubKeyNames(names), 0u);
    // Subkeys come back sorted without regard to case: Alpha, Bravo, charlie, delta.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Bravo", u"charlie", u"delta"}));
    ASSERT_EQ(key.ValueNames(names), 0u);
    // Values come back in the order they were made, the empty default name included, with no
    // sorting.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Eta", u"", u"theta"}));
    // Deleting by a name in different case removes that value and keeps the others in their order.
    ASSERT_EQ(key.DeleteValue(u"ETA"), 0u);
    ASSERT_EQ(key.ValueNames(names), 0u);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"", u"theta"}));
    Key leaf;
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Enum\\Alpha", reg::kRead, leaf), 0u);
    ASSERT_EQ(leaf.SubKeyNames(names), 0u);
    // A key with no subkeys gives an empty list, not an error.
    EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, CreateMakesParentsAndTellsWhetherItMadeTheKey) {
    Key key;
    bool created = false;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\A\\B\\C", reg::kAllAccess, key, &created), 0u);
    EXPECT_TRUE(created);
    Key parent;
    // One Create made every missing key on the path.
    EXPECT_EQ(Key::Open(kHKCU, u"Software\\A\\B", reg::kRead, parent), 0u);
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\A\\B\\C", reg::kAllAccess, key, &created), 0u);
    EXPECT_FALSE(created);
    // Creating a parent that was made on the way also reports created as false.
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\A\\B", reg::kAllAccess, key, &created), 0u);
    EXPECT_FALSE(created);
}

TEST_F(RegistryTest, PathsTolerateOuterBackslashesAndTheEmptyPathIsTheRoot) {
    Key key;
    // A leading and a trailing backslash are dropped, so this is the same key as Software\Slashes.
    ASSERT_EQ(Key::Create(kHKLM, u"\\Software\\Slashes\\", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"n", 1), 0u);
    Key same;
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Slashes", reg::kRead, same), 0u);
    EXPECT_EQ(same.GetDword(u"n"), 1u);
    Key root;
    // The empty path opens the hive's root key, which lists Software and can hold values of its
    // own.
    ASSERT_EQ(Key::Open(kHKLM, u"", reg::kAllAccess, root), 0u);
    std::vector<std::u16string> names;
    ASSERT_EQ(root.SubKeyNames(names), 0u);
    EXPECT_EQ(names, std::vector<std::u16string>{u"Software"});
    ASSERT_EQ(root.SetDword(u"at the root", 9), 0u);
    Key rootAgain;
    // A lone backslash also names the root.
    ASSERT_EQ(Key::Open(kHKLM, u"\\", reg::kRead, rootAgain), 0u);
    EXPECT_EQ(rootAgain.GetDword(u"at the root"), 9u);
    // A path of 256 characters is refused as an invalid parameter.
    EXPECT_EQ(Key::Open(kHKLM, std::u16string(256, u'x'), reg::kRead, key),
              p::kErrorInvalidParameter);
}

// ---- Deleting ----

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesEverything) {
    for (const Root root : {kHKLM, kHKCU}) {
        Key key;
        ASSERT_EQ(Key::Create(root, u"Software\\Del\\Top\\Mid\\Leaf", reg::kAllAccess, key), 0u);
        ASSERT_EQ(key.SetDword(u"n", 1), 0u);
        // DeleteKey refuses a key that has subkeys, with access denied, and leaves the whole tree
        // in place.
        EXPECT_EQ(reg::DeleteKey(root, u"Software\\Del\\Top"), p::kErrorAccessDenied);
        EXPECT_EQ(Key::Open(root, u"Software\\Del\\Top\\Mid\\Leaf", reg::kRead, key), 0u);
        EXPECT_EQ(reg::DeleteKey(root, u"Software\\Del\\Top\\Mid\\Leaf"), 0u);
        EXPECT_EQ(Key::Open(root, u"Software\\Del\\Top\\Mid\\Leaf", reg::kRead, key),
                  p::kErrorFileNotFound);
        // Once its only subkey is gone, the key is deleted even by a path in different case. A
        // second delete then finds nothing.
        EXPECT_EQ(reg::DeleteKey(root, u"software\\del\\top\\mid"), 0u);
        EXPECT_EQ(reg::DeleteKey(root, u"Software\\Del\\Top\\Mid"), p::kErrorFileNotFound);

        ASSERT_EQ(Key::Create(root, u"Software\\Del\\Top\\X\\Y\\Z", reg::kAllAccess, key), 0u);
        ASSERT_EQ(key.SetDword(u"n", 1), 0u);
        // DeleteTree removes the key and everything below it, but keeps its parent.
        EXPECT_EQ(reg::DeleteTree(root, u"Software\\Del\\Top"), 0u);
        EXPECT_EQ(Key::Open(root, u"Software\\Del\\Top", reg::kRead, key), p::kErrorFileNotFound);
        EXPECT_EQ(Key::Open(root, u"Software\\Del", reg::kRead, key), 0u);
        EXPECT_EQ(reg::DeleteTree(root, u"Software\\Del\\Top"), p::kErrorFileNotFound);
        // The hive's root key cannot be deleted.
        EXPECT_EQ(reg::DeleteKey(root, u""), p::kErrorAccessDenied);
        // A key made again under the same name starts empty.
        ASSERT_EQ(Key::Create(root, u"Software\\Del\\Top\\X\\Y\\Z", reg::kAllAccess, key), 0u);
        // Nothing from the deleted tree comes back with the new key.
        EXPECT_EQ(key.GetDword(u"n"), std::nullopt);
    }
}

TEST_F(RegistryTest, AHandleWhoseKeyWasDeletedReportsKeyDeleted) {
    Key key;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Gone\\Key", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"n", 1), 0u);
    // Deleted by another process.
    ASSERT_EQ(RunInChild([] { return int(reg::DeleteTree(kHKCU, u"Software\\Gone")); }), 0);
    reg::Value value;
    std::vector<std::u16string> names;
    // The handle still refers to the deleted key, so every call on it reports key-deleted instead
    // of acting on the path.
    EXPECT_EQ(key.QueryValue(u"n", value), p::kErrorKeyDeleted);
    EXPECT_EQ(key.SetDword(u"n", 2), p::kErrorKeyDeleted);
    EXPECT_EQ(key.DeleteValue(u"n"), p::kErrorKeyDeleted);
    EXPECT_EQ(key.SubKeyNames(names), p::kErrorKeyDeleted);
    EXPECT_EQ(key.ValueNames(names), p::kErrorKeyDeleted);
    // Another key under the same path is not the one the handle opened.
    Key again;
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Gone\\Key", reg::kAllAccess, again), 0u);
    EXPECT_EQ(key.SetDword(u"n", 3), p::kErrorKeyDeleted);
    // The key made again under the same path is separate, and writes to it succeed.
    EXPECT_EQ(again.SetDword(u"n", 4), 0u);
    EXPECT_EQ(again.GetDword(u"n"), 4u);
}

// ---- Views ----

TEST_F(RegistryTest, The32BitViewRedirectsSoftwareOfHklm) {
    // Writing in the 32-bit view puts the key under WOW6432Node inside HKLM's Software, so the
    // plain path does not find it.
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kAllAccess | reg::kView32, key),
              0u);
    ASSERT_EQ(key.SetDword(u"bits", 32), 0u);
    Key seen;
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\WOW6432Node\\Qarnco\\Tarvos", reg::kRead, seen), 0u);
    EXPECT_EQ(seen.GetDword(u"bits"), 32u);
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, seen),
              p::kErrorFileNotFound);
    // Asking for the 64-bit view explicitly misses it too.
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead | reg::kView64, seen),
              p::kErrorFileNotFound);
    // The redirection also applies to a path spelled in different case.
    ASSERT_EQ(Key::Open(kHKLM, u"SOFTWARE\\qarnco\\TARVOS", reg::kRead | reg::kView32, seen), 0u);
    EXPECT_EQ(seen.GetDword(u"bits"), 32u);
    // A path already in WOW6432Node is not redirected twice.
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\WOW6432Node\\Qarnco", reg::kRead | reg::kView32, seen),
              0u);
    // "Software" itself in the 32-bit view is WOW6432Node.
    Key software32;
    // In the 32-bit view, Software lists only what was written through that view.
    ASSERT_EQ(Key::Open(kHKLM, u"Software", reg::kRead | reg::kView32, software32), 0u);
    std::vector<std::u16string> names;
    ASSERT_EQ(software32.SubKeyNames(names), 0u);
    EXPECT_EQ(names, std::vector<std::u16string>{u"Qarnco"});

    // Only HKLM's Software is redirected.
    ASSERT_EQ(Key::Create(kHKLM, u"System\\Thing", reg::kAllAccess | reg::kView32, key), 0u);
    // System in HKLM and Software in HKCU keep the same path in the plain view, so the 32-bit flag
    // changed nothing there.
    EXPECT_EQ(Key::Open(kHKLM, u"System\\Thing", reg::kRead, seen), 0u);
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Mine", reg::kAllAccess | reg::kView32, key), 0u);
    EXPECT_EQ(Key::Open(kHKCU, u"Software\\Mine", reg::kRead, seen), 0u);

    // The 64-bit view and no flag are the same.
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kAllAccess | reg::kView64, key),
              0u);
    // This is a separate key from the 32-bit one, so the two hold 32 and 64 side by side.
    ASSERT_EQ(key.SetDword(u"bits", 64), 0u);
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, seen), 0u);
    EXPECT_EQ(seen.GetDword(u"bits"), 64u);

    // DeleteTree in the 32-bit view removes only the redirected copy. The 64-bit key stays.
    EXPECT_EQ(reg::DeleteTree(kHKLM, u"Software\\Qarnco", reg::kView32), 0u);
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\WOW6432Node\\Qarnco", reg::kRead, seen),
              p::kErrorFileNotFound);
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, seen), 0u);
    // Asking for both views at once is an invalid parameter.
    EXPECT_EQ(Key::Open(kHKLM, u"Software", reg::kRead | reg::kView32 | reg::kView64, seen),
              p::kErrorInvalidParameter);
}

// ---- Files ----

TEST_F(RegistryTest, HivesAreFilesWithTheirModes) {
    // Touching both hives makes the machine hive and this account's hive. Each is a database file
    // with -wal and -shm side files.
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Files", reg::kAllAccess, key), 0u);
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Files", reg::kAllAccess, key), 0u);
    const fs::path folder = RegistryFolder();
    // The folder can be read by everyone. users is world-writable and sticky, so each account can
    // make its own hive there but cannot remove another's. The machine files are 0644.
    EXPECT_EQ(ModeOf(folder), 0755u);
    EXPECT_EQ(ModeOf(folder / "users"), 01777u);
    EXPECT_EQ(ModeOf(folder / "HKLM.db"), 0644u);
    EXPECT_EQ(ModeOf(folder / "HKLM.db-wal"), 0644u);
    EXPECT_EQ(ModeOf(folder / "HKLM.db-shm"), 0644u);
    // An account's hive is named by its SID and is private to it, mode 0600 with its side files.
    const fs::path hive = folder / "users" / (p::CurrentAccount().sid + ".db");
    EXPECT_EQ(ModeOf(hive), 0600u);
    EXPECT_EQ(ModeOf(hive.string() + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(hive.string() + "-shm"), 0600u);
    EXPECT_FALSE(fs::exists(folder / "HKLM-shared.db"));  // only when a key is opened to all
    // Nothing of the hives' making is left behind.
    size_t files = 0;
    // The directory iterator does not go into subfolders. The three regular files are HKLM.db and
    // its two side files, with no temporary files left over.
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
}

TEST_F(RegistryTest, AMissingHiveIsMadeOnceByConcurrentProcesses) {
    constexpr int kChildren = 8;
    int gate[2];
    // The pipe is a start gate. Each child closes its copy of the write end and blocks reading
    // until the parent closes both ends, so every child starts its creates at the same moment.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pids.push_back(ForkChild([&] {
            ::close(gate[1]);
            char byte;
            (void)::read(gate[0], &byte, 1);  // until the parent lets all go at once
            Key key;
            bool created = false;
            if (Key::Create(kHKCU, u"Software\\First", reg::kAllAccess, key, &created) != 0)
                return 1;
            if (Key::Create(kHKLM, u"Software\\First", reg::kAllAccess, key) != 0) return 2;
            // Exit 10 means this child made the account hive's key, and 11 means it found the key
            // already there.
            return created ? 10 : 11;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int made = 0;
    for (const pid_t pid : pids) {
        const int code = WaitChild(pid);
        EXPECT_TRUE(code == 10 || code == 11) << code;
        made += code == 10 ? 1 : 0;
    }
    // Exactly one child made the key and none failed, so the hive was neither made twice nor lost
    // in the race.
    EXPECT_EQ(made, 1);
}

// Several processes write the same key and keys of their own, in both hives, at once: every call
// succeeds (no "database is locked") and no write is lost.
TEST_F(RegistryTest, SeveralProcessesWriteAndReadOneHiveAtOnce) {
    constexpr int kChildren = 8;
    constexpr int kRounds = 60;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        pids.push_back(ForkChild([&, c] {
            ::close(gate[1]);
            char byte;
            (void)::read(gate[0], &byte, 1);
            // Each child's own name runs from c0 to c7. One digit is enough for 8 children.
            const std::u16string self = u"c" + std::u16string(1, char16_t(u'0' + c));
            for (const Root root : {kHKLM, kHKCU}) {
                for (int i = 0; i < kRounds; ++i) {
                    // Names like c3-17 differ between children and rounds, so each hive's shared
                    // key should end with 8 × 60 = 480 values.
                    const std::u16string n =
                        self + u"-" + tarvos::platform::Utf8ToWide(std::to_string(i));
                    Key shared, own;
                    if (Key::Create(root, u"Software\\Race\\Shared", reg::kAllAccess, shared) != 0)
                        return 10;
                    if (shared.SetDword(n, uint32_t(i)) != 0) return 11;
                    if (Key::Create(root, u"Software\\Race\\" + self, reg::kAllAccess, own) != 0)
                        return 12;
                    if (own.SetDword(n, uint32_t(i)) != 0) return 13;
                    if (own.GetDword(n) != uint32_t(i)) return 14;
                    if (shared.GetDword(n) != uint32_t(i)) return 15;
                    std::vector<std::u16string> names;
                    if (shared.ValueNames(names) != 0) return 16;
                    // Every tenth round also makes and deletes a deep subtree, so tree deletion is
                    // mixed into the concurrent writes.
                    if (i % 10 == 0) {
                        Key scratch;
                        if (Key::Create(root, u"Software\\Race\\" + self + u"\\Scratch\\Deep",
                                        reg::kAllAccess, scratch) != 0)
                            return 17;
                        if (reg::DeleteTree(root, u"Software\\Race\\" + self + u"\\Scratch") != 0)
                            return 18;
                    }
                }
            }
            return 0;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : pids)
        EXPECT_EQ(WaitChild(pid), 0);
    for (const Root root : {kHKLM, kHKCU}) {
        Key shared;
        ASSERT_EQ(Key::Open(root, u"Software\\Race\\Shared", reg::kRead, shared), 0u);
        std::vector<std::u16string> names;
        ASSERT_EQ(shared.ValueNames(names), 0u);
        // 480 values in the shared key of each hive means no write was lost.
        EXPECT_EQ(names.size(), size_t(kChildren * kRounds));
        for (int c = 0; c < kChildren; ++c) {
            const std::u16string self = u"c" + std::u16string(1, char16_t(u'0' + c));
            Key own;
            ASSERT_EQ(Key::Open(root, u"Software\\Race\\" + self, reg::kRead, own), 0u);
            ASSERT_EQ(own.ValueNames(names), 0u);
            EXPECT_EQ(names.size(), size_t(kRounds));
            // Spot-checks every seventh round's value in both keys instead of all 60.
            for (int i = 0; i < kRounds; i += 7) {
                const std::u16string n =
                    self + u"-" + tarvos::platform::Utf8ToWide(std::to_string(i));
                EXPECT_EQ(shared.GetDword(n), uint32_t(i));
                EXPECT_EQ(own.GetDword(n), uint32_t(i));
            }
        }
    }
}

TEST_F(RegistryTest, ThreadsOfOneProcessWriteAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread opens a new handle every round. The names t*1000+i keep the 4 × 40 = 160
        // names distinct.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                Key key;
                const std::u16string name =
                    tarvos::platform::Utf8ToWide(std::to_string(t * 1000 + i));
                if (Key::Create(kHKCU, u"Software\\Threads", reg::kAllAccess, key) != 0 ||
                    key.SetDword(name, uint32_t(i)) != 0 || key.GetDword(name) != uint32_t(i)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every create, write and read-back succeeded, and the count below shows all 160 values were
    // kept.
    EXPECT_EQ(failures.load(), 0);
    Key key;
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Threads", reg::kRead, key), 0u);
    std::vector<std::u16string> names;
    ASSERT_EQ(key.ValueNames(names), 0u);
    EXPECT_EQ(names.size(), size_t(kThreads * kRounds));
}

// ---- Access control ----

// Another account may write the values of a key root opened to everyone, but a setting that every
// account's programs trust is read as root set it (the product folder of the suite's key).
TEST_F(RegistryTest, RootsValuesOfAnOpenedKeyStayRoots) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    OpenRootToEveryone();
    const std::u16string product = u"Software\\Qarnco Tarvos";
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, product, reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetString(u"sSystemDir", u"C:\\Before\\"), 0u);
    // After the grant, QueryRootString still gives the value root set before it.
    ASSERT_EQ(reg::GrantUsersWrite(product), 0u);
    EXPECT_EQ(reg::QueryRootString(product, u"sSystemDir"), u"C:\\Before\\")
        << "kept through the grant";

    // As the test account, the child can change the existing value and add a new one under the
    // granted key. QueryRootString still gives root's earlier value, and nothing for the value the
    // account added.
    EXPECT_EQ(RunInChild(
                  [&] {
                      Key k;
                      if (Key::Open(kHKLM, product, reg::kAllAccess, k) != 0) return 1;
                      if (k.SetString(u"sSystemDir", u"C:\\Planted\\") != 0) return 2;
                      if (k.SetString(u"Added", u"by the user") != 0) return 3;
                      if (reg::QueryRootString(product, u"sSystemDir") != u"C:\\Before\\") return 4;
                      return reg::QueryRootString(product, u"Added") ? 5 : 0;
                  },
                  user.identity()),
              0);
    ASSERT_EQ(Key::Open(kHKLM, product, reg::kAllAccess, key), 0u);
    // A plain read returns what the account wrote. Only QueryRootString keeps root's value.
    EXPECT_EQ(key.GetString(u"sSystemDir"), u"C:\\Planted\\") << "the shared value itself";
    EXPECT_EQ(reg::QueryRootString(product, u"sSystemDir"), u"C:\\Before\\");

    // Root's own later write, and then its delete, are what QueryRootString follows.
    ASSERT_EQ(key.SetString(u"sSystemDir", u"C:\\After\\"), 0u);
    EXPECT_EQ(reg::QueryRootString(product, u"sSystemDir"), u"C:\\After\\");
    ASSERT_EQ(key.DeleteValue(u"sSystemDir"), 0u);
    EXPECT_EQ(reg::QueryRootString(product, u"sSystemDir"), std::nullopt);

    // A key that is not opened is read as it is; nothing is read below an opened key.
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Closed", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetString(u"v", u"root's"), 0u);
    // Outside any granted key, QueryRootString returns the stored value.
    EXPECT_EQ(reg::QueryRootString(u"Software\\Closed", u"v"), u"root's");
    ASSERT_EQ(Key::Create(kHKLM, product + u"\\Below", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetString(u"v", u"shared"), 0u);
    // Below a granted key it returns nothing, even for a value that exists. A missing key also
    // gives nothing.
    EXPECT_EQ(reg::QueryRootString(product + u"\\Below", u"v"), std::nullopt);
    EXPECT_EQ(reg::QueryRootString(u"Software\\Missing", u"v"), std::nullopt);
}

TEST_F(RegistryTest, HklmIsReadOnlyForOtherAccountsExceptBelowGrantedKeys) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    OpenRootToEveryone();
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"Installed", 1), 0u);
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Before", reg::kAllAccess, key),
              0u);
    ASSERT_EQ(key.SetString(u"note", u"made by root before the grant"), 0u);

    // Before any grant: reading works, every change is refused.
    EXPECT_EQ(
        RunInChild(
            [] {
                Key k;
                // Before any grant the account can read HKLM. Any request for write access fails
                // when the key is opened, not at the write.
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, k) != 0) return 1;
                if (k.GetDword(u"Installed") != 1u) return 2;
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kAllAccess, k) !=
                    p::kErrorAccessDenied)
                    return 3;
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kSetValue, k) !=
                    p::kErrorAccessDenied)
                    return 4;
                // Making a new key is refused, while Create of an existing key for reading works
                // as an open.
                if (Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\New", reg::kRead, k) !=
                    p::kErrorAccessDenied)
                    return 5;
                // Create of an existing key for reading is an open.
                if (Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, k) != 0) return 6;
                if (reg::DeleteTree(kHKLM, u"Software\\Qarnco\\Tarvos") != p::kErrorAccessDenied)
                    return 7;
                if (reg::DeleteKey(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Before") !=
                    p::kErrorAccessDenied)
                    return 8;
                // A missing key reports not-found rather than access denied.
                if (reg::DeleteKey(kHKLM, u"Software\\Missing") != p::kErrorFileNotFound) return 9;
                // Only root may grant, even on a key the account can read.
                if (reg::GrantUsersWrite(u"Software\\Qarnco") != p::kErrorAccessDenied) return 10;
                // Its own hive is its own.
                if (Key::Create(kHKCU, u"Software\\Mine", reg::kAllAccess, k) != 0) return 11;
                if (k.SetDword(u"n", 5) != 0) return 12;
                return 0;
            },
            user.identity()),
        0);

    // The grant moves the key and everything below it into a separate shared hive file. That file
    // and its side files are mode 0666, so any account can write them.
    ASSERT_EQ(reg::GrantUsersWrite(u"Software\\Qarnco\\Tarvos\\Shared"), 0u);
    // Granting a key inside one that is already granted succeeds, and the path is matched without
    // regard to case.
    EXPECT_EQ(reg::GrantUsersWrite(u"software\\qarnco\\tarvos\\shared\\Before"),
              0u);  // already open
    const fs::path shared = RegistryFolder() / "HKLM-shared.db";
    EXPECT_EQ(ModeOf(shared), 0666u);
    EXPECT_EQ(ModeOf(shared.string() + "-wal"), 0666u);
    EXPECT_EQ(ModeOf(shared.string() + "-shm"), 0666u);
    // What was below the key moved with it.
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Before", reg::kRead, key), 0u);
    EXPECT_EQ(key.GetString(u"note"), u"made by root before the grant");

    EXPECT_EQ(
        RunInChild(
            [] {
                Key k;
                // With the grant in place, the account can create, write, change and delete
                // anywhere below the granted key, and can set the granted key's own values.
                if (Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\ByUser\\Deep",
                                reg::kAllAccess, k) != 0)
                    return 1;
                if (k.SetDword(u"n", 7) != 0) return 2;
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared", reg::kAllAccess, k) != 0)
                    return 3;
                if (k.SetString(u"", u"default by user") != 0) return 4;
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Before", reg::kAllAccess,
                              k) != 0)
                    return 5;
                if (k.GetString(u"note") != u"made by root before the grant") return 6;
                if (k.SetString(u"note", u"changed by user") != 0) return 7;
                if (reg::DeleteKey(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\ByUser\\Deep") != 0)
                    return 8;
                if (Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Gone\\X",
                                reg::kAllAccess, k) != 0)
                    return 9;
                if (reg::DeleteTree(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Gone") != 0)
                    return 10;
                // Not the opened key itself, nor anything outside it.
                if (reg::DeleteTree(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared") !=
                    p::kErrorAccessDenied)
                    return 11;
                // Siblings and the parent of the granted key stay root's alone.
                if (Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Sibling", reg::kAllAccess, k) !=
                    p::kErrorAccessDenied)
                    return 12;
                if (Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kSetValue, k) !=
                    p::kErrorAccessDenied)
                    return 13;
                return 0;
            },
            user.identity()),
        0);

    // Root sees what the account wrote, and the parent still lists the opened key.
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\ByUser", reg::kRead, key), 0u);
    std::vector<std::u16string> names;
    ASSERT_EQ(key.SubKeyNames(names), 0u);
    // ByUser lists no subkeys because the account deleted Deep.
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared", reg::kRead, key), 0u);
    EXPECT_EQ(key.GetString(u""), u"default by user");
    ASSERT_EQ(key.SubKeyNames(names), 0u);
    // Before and ByUser are listed. Gone was removed by the account's DeleteTree.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Before", u"ByUser"}));
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos", reg::kRead, key), 0u);
    ASSERT_EQ(key.SubKeyNames(names), 0u);
    // The parent still lists the granted key even though its data now lives in the shared hive,
    // and it keeps root's Installed value.
    EXPECT_EQ(names, std::vector<std::u16string>{u"Shared"});
    EXPECT_EQ(key.GetDword(u"Installed"), 1u);

    // Root deletes the opened key: the grant goes with it, and the same path made again is
    // root's alone and empty.
    EXPECT_EQ(reg::DeleteKey(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared"), p::kErrorAccessDenied);
    // DeleteTree removes the granted key and its subkeys, after DeleteKey refused because they
    // were there.
    EXPECT_EQ(reg::DeleteTree(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared"), 0u);
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared", reg::kRead, key),
              p::kErrorFileNotFound);
    // Made again, the key has no default value, and the account can no longer create below it.
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared", reg::kAllAccess, key), 0u);
    EXPECT_EQ(key.GetString(u""), std::nullopt);
    EXPECT_EQ(RunInChild(
                  [] {
                      Key k;
                      return Key::Create(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\Again",
                                         reg::kAllAccess, k) == p::kErrorAccessDenied
                                 ? 0
                                 : 1;
                  },
                  user.identity()),
              0);
    // Opened again, the key does not bring back what was deleted.
    ASSERT_EQ(reg::GrantUsersWrite(u"Software\\Qarnco\\Tarvos\\Shared"), 0u);
    // Granting again starts empty, so ByUser does not come back.
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared\\ByUser", reg::kRead, key),
              p::kErrorFileNotFound);
    // An opened key without subkeys is deleted by DeleteKey.
    EXPECT_EQ(reg::DeleteKey(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared"), 0u);
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\Qarnco\\Tarvos\\Shared", reg::kRead, key),
              p::kErrorFileNotFound);
}

// Other accounts read HKLM.db without write access to it or to its shared-memory file, while root
// keeps writing (and checkpointing) it.
TEST_F(RegistryTest, OtherAccountsReadHklmWhileRootWrites) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    OpenRootToEveryone();
    // One writer running as root makes 300 rounds of writes. Three readers running as the test
    // account keep reading the counter until it reaches 300.
    constexpr uint32_t kWrites = 300;
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Live", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"n", 0), 0u);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto waitForGate = [&] {
        ::close(gate[1]);
        char byte;
        (void)::read(gate[0], &byte, 1);
    };
    std::vector<pid_t> pids;
    pids.push_back(ForkChild([&] {
        waitForGate();
        for (uint32_t i = 1; i <= kWrites; ++i) {
            Key k;
            if (Key::Open(kHKLM, u"Software\\Live", reg::kAllAccess, k) != 0) return 1;
            // i % 20 keeps 20 value names in use, so values are overwritten as well as added.
            if (k.SetDword(u"v" + p::Utf8ToWide(std::to_string(i % 20)), i) != 0) return 2;
            if (k.SetDword(u"n", i) != 0) return 3;
        }
        return 0;
    }));
    for (int r = 0; r < 3; ++r) {
        pids.push_back(ForkChild(
            [&] {
                waitForGate();
                uint32_t last = 0;
                for (int round = 0; last < kWrites; ++round) {
                    // The round limit lets a reader fail with 10 instead of hanging if the writer
                    // stops early.
                    if (round > 200000) return 10;  // the writer never finished
                    Key k;
                    if (Key::Open(kHKLM, u"Software\\Live", reg::kRead, k) != 0) return 11;
                    const auto n = k.GetDword(u"n");
                    if (!n) return 12;
                    if (*n < last) return 13;  // never back in time
                    last = *n;
                    std::vector<std::u16string> names;
                    // Listing values must succeed every time and show at least the counter.
                    if (k.ValueNames(names) != 0 || names.empty()) return 14;
                }
                return 0;
            },
            user.identity()));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : pids)
        EXPECT_EQ(WaitChild(pid), 0);
    // Root's handle, opened before the children ran, sees the writer's last count.
    EXPECT_EQ(key.GetDword(u"n"), kWrites);
}

TEST_F(RegistryTest, BeforeRootMadeTheRegistryAnotherAccountFindsItEmpty) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    OpenRootToEveryone();
    // Run before root has made anything: the account sees an empty machine root it cannot write,
    // and it cannot make a machine key or a hive of its own.
    EXPECT_EQ(
        RunInChild(
            [] {
                Key k;
                if (Key::Open(kHKLM, u"", reg::kRead, k) != 0) return 1;
                std::vector<std::u16string> names;
                if (k.SubKeyNames(names) != 0 || !names.empty()) return 2;
                if (k.SetDword(u"n", 1) != p::kErrorAccessDenied) return 3;
                if (Key::Open(kHKLM, u"Software", reg::kRead, k) != p::kErrorFileNotFound) return 4;
                if (Key::Create(kHKLM, u"Software", reg::kRead, k) != p::kErrorAccessDenied)
                    return 5;
                if (Key::Open(kHKCU, u"Software", reg::kRead, k) != p::kErrorFileNotFound) return 6;
                if (Key::Create(kHKCU, u"Software", reg::kAllAccess, k) != p::kErrorAccessDenied)
                    return 7;
                return 0;
            },
            user.identity()),
        0);
    // None of the refused calls made the registry folder.
    EXPECT_FALSE(fs::exists(RegistryFolder()));
}

TEST_F(RegistryTest, GrantingAParentKeepsWhatWasOpenedBelowIt) {
    Key key;
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Outer\\Inner", reg::kAllAccess, key), 0u);
    // The inner key is granted first, then its parent below.
    ASSERT_EQ(reg::GrantUsersWrite(u"Software\\Outer\\Inner"), 0u);
    ASSERT_EQ(Key::Create(kHKLM, u"Software\\Outer\\Inner\\Data", reg::kAllAccess, key), 0u);
    ASSERT_EQ(key.SetDword(u"n", 1), 0u);
    Key outer;
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Outer", reg::kAllAccess, outer), 0u);
    ASSERT_EQ(outer.SetDword(u"outer", 2), 0u);
    // Granting the parent keeps the inner grant and the data written below it.
    ASSERT_EQ(reg::GrantUsersWrite(u"Software\\Outer"), 0u);
    // The handle opened before the grant named the key's old place.
    EXPECT_EQ(outer.SetDword(u"outer", 3), p::kErrorKeyDeleted);
    // Reopened, the parent shows the value written before the grant.
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Outer", reg::kAllAccess, outer), 0u);
    EXPECT_EQ(outer.GetDword(u"outer"), 2u);
    // The key opened earlier kept its handle and its data.
    EXPECT_EQ(key.GetDword(u"n"), 1u);
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Outer\\Inner\\Data", reg::kRead, key), 0u);
    EXPECT_EQ(key.GetDword(u"n"), 1u);
    // The hive's root key cannot be granted.
    EXPECT_EQ(reg::GrantUsersWrite(u""), p::kErrorInvalidParameter);
}

TEST_F(RegistryTest, AUsersHiveIsNotOpenToAnotherAccount) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(alice);
    MAKE_TEST_USER(bob);
    OpenRootToEveryone();
    // Root makes the folders first, so each account can make its own hive in the users folder.
    PrepareAsRoot();
    // The account's SID names its hive and lets a thread act on that account's hive.
    const std::string aliceSid = p::SidOfUid(alice.uid());
    EXPECT_EQ(RunInChild(
                  [] {
                      Key k;
                      if (Key::Create(kHKCU, u"Software\\Secret", reg::kAllAccess, k) != 0)
                          return 1;
                      return k.SetString(u"pin", u"1234") == 0 ? 0 : 2;
                  },
                  alice.identity()),
              0);
    const fs::path hive = RegistryFolder() / "users" / (aliceSid + ".db");
    // The hive and its side files belong to the account that made it, with mode 0600.
    EXPECT_EQ(ModeOf(hive), 0600u);
    EXPECT_EQ(OwnerOf(hive), alice.uid());
    EXPECT_EQ(OwnerOf(hive.string() + "-wal"), alice.uid());
    EXPECT_EQ(OwnerOf(hive.string() + "-shm"), alice.uid());

    EXPECT_EQ(
        RunInChild(
            [&] {
                // Another account that points its thread's HKCU at this SID is refused, both
                // through the library and when opening the file directly.
                reg::SetCurrentUserSidForThread(aliceSid);
                Key k;
                if (Key::Open(kHKCU, u"Software\\Secret", reg::kRead, k) != p::kErrorAccessDenied)
                    return 1;
                if (Key::Create(kHKCU, u"Software\\Planted", reg::kAllAccess, k) !=
                    p::kErrorAccessDenied)
                    return 2;
                if (reg::DeleteTree(kHKCU, u"Software") != p::kErrorAccessDenied) return 3;
                if (::open(hive.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 4;
                // Back to its own hive.
                reg::SetCurrentUserSidForThread("");
                if (Key::Create(kHKCU, u"Software\\Bobs", reg::kAllAccess, k) != 0) return 5;
                return 0;
            },
            bob.identity()),
        0);

    // Root, acting for the account, reads and writes its hive.
    reg::SetCurrentUserSidForThread(aliceSid);
    // Root, with the thread's SID set, can read and write that account's hive.
    Key key;
    ASSERT_EQ(Key::Open(kHKCU, u"Software\\Secret", reg::kAllAccess, key), 0u);
    EXPECT_EQ(key.GetString(u"pin"), u"1234");
    EXPECT_EQ(key.SetString(u"pin", u"4321"), 0u);
    reg::SetCurrentUserSidForThread("");
    // The handle keeps the hive it was opened in.
    EXPECT_EQ(key.GetString(u"pin"), u"4321");
    Key mine;
    // Root's own HKCU does not hold the account's key.
    EXPECT_EQ(Key::Open(kHKCU, u"Software\\Secret", reg::kRead, mine), p::kErrorFileNotFound);
    // Root's writes left the hive owned by the account.
    EXPECT_EQ(OwnerOf(hive), alice.uid());

    // Root makes the hive of an account that never used it: the account's, mode 0600.
    MAKE_TEST_USER(carol);
    // A hive that root makes for an account belongs to that account, so the account can open it
    // later.
    const std::string carolSid = p::SidOfUid(carol.uid());
    reg::SetCurrentUserSidForThread(carolSid);
    ASSERT_EQ(Key::Create(kHKCU, u"Software\\Prepared", reg::kAllAccess, key), 0u);
    reg::SetCurrentUserSidForThread("");
    const fs::path carolHive = RegistryFolder() / "users" / (carolSid + ".db");
    EXPECT_EQ(OwnerOf(carolHive), carol.uid());
    EXPECT_EQ(ModeOf(carolHive), 0600u);
    EXPECT_EQ(OwnerOf(carolHive.string() + "-wal"), carol.uid());
    EXPECT_EQ(RunInChild(
                  [] {
                      Key k;
                      return Key::Open(kHKCU, u"Software\\Prepared", reg::kAllAccess, k) == 0 ? 0
                                                                                              : 1;
                  },
                  carol.identity()),
              0);
    // A SID of no account of this machine.
    reg::SetCurrentUserSidForThread("S-1-5-21-1-2-3-1001");
    // An unknown SID finds not even Software.
    EXPECT_EQ(Key::Open(kHKCU, u"Software", reg::kRead, key), p::kErrorFileNotFound);
    reg::SetCurrentUserSidForThread("");
}

TEST_F(RegistryTest, AHivePlantedByAnotherAccountIsRefused) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(mallory);
    MAKE_TEST_USER(victim);
    OpenRootToEveryone();
    PrepareAsRoot();
    const std::string victimSid = p::SidOfUid(victim.uid());
    const fs::path users = RegistryFolder() / "users";
    // A second account makes the write-ahead file under the first account's hive name in the
    // sticky users folder. The owner's later create is then refused with access denied.
    EXPECT_EQ(RunInChild(
                  [&] {
                      // Another account's hive name, and its WAL, made in the sticky folder
                      // beforehand.
                      const int a = ::open((users / (victimSid + ".db-wal")).c_str(),
                                           O_CREAT | O_WRONLY, 0666);
                      return a >= 0 ? 0 : 1;
                  },
                  mallory.identity()),
              0);
    EXPECT_EQ(RunInChild(
                  [] {
                      Key k;
                      return int(Key::Create(kHKCU, u"Software\\X", reg::kAllAccess, k));
                  },
                  victim.identity()),
              int(p::kErrorAccessDenied));
}

// ---- tarvos-reg ----

class RegToolTest : public RegistryTest {
protected:
    // Runs the registry tool against this test's machine root and returns its exit code. When out
    // or err are given, it also passes back what the tool wrote.
    int Reg(const std::vector<std::string>& args, std::string* out = nullptr,
            std::string* err = nullptr) {
        const ProgramResult result = RunProgram(
            TARVOS_REG_PROGRAM, args, {.environment = MachineRootEnvironment(root_.root())});
        if (out != nullptr) *out = result.out;
        if (err != nullptr) *err = result.err;
        return result.exitCode;
    }
};

TEST_F(RegToolTest, SetsGetsDumpsAndDeletes) {
    std::string out, err;
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos", "Version", "sz", "1.2.3"}, &out, &err),
              0)
        << err;
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos", "Count", "dword", "5"}), 0);
    // A qword given as hex, 0x100000000, is stored little-endian with 1 in the fifth byte.
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos", "Big", "qword", "0x100000000"}), 0);
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos", "Path", "expand_sz", "%TEMP%\\x"}), 0);
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos", "List", "multi_sz", "a", "b c"}), 0);
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos\\Sub", "Blob", "binary", "00ff7A"}), 0);
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Qarnco Tarvos\\Sub", "", "sz", "default"}), 0);

    // What the tool wrote, through the library.
    Key key;
    ASSERT_EQ(Key::Open(kHKLM, u"Software\\Qarnco Tarvos", reg::kRead, key), 0u);
    EXPECT_EQ(key.GetString(u"Version"), u"1.2.3");
    EXPECT_EQ(key.GetDword(u"Count"), 5u);
    // The two arguments become a and b c, each ended by a null.
    EXPECT_EQ(key.GetString(u"List"), std::u16string(u"a\0b c\0", 6));
    reg::Value value;
    ASSERT_EQ(key.QueryValue(u"Big", value), 0u);
    EXPECT_EQ(value.type, reg::kQword);
    EXPECT_EQ(value.data, Bytes({0, 0, 0, 0, 1, 0, 0, 0}));

    ASSERT_EQ(Reg({"get", "HKLM\\Software\\Qarnco Tarvos", "Count"}, &out), 0);
    EXPECT_EQ(out, "5\n");
    // The tool also matches paths and value names without regard to case.
    ASSERT_EQ(Reg({"get", "hklm\\software\\qarnco tarvos", "version"}, &out), 0);
    EXPECT_EQ(out, "1.2.3\n");
    ASSERT_EQ(Reg({"get", "HKLM\\Software\\Qarnco Tarvos", "List"}, &out), 0);
    // A multi-string prints one line per string.
    EXPECT_EQ(out, "a\nb c\n");
    ASSERT_EQ(Reg({"get", "HKLM\\Software\\Qarnco Tarvos\\Sub", "Blob"}, &out), 0);
    // get prints binary data as lowercase hex, while dump prints it in uppercase.
    EXPECT_EQ(out, "00ff7a\n");
    // Without a value name, get prints the default value.
    ASSERT_EQ(Reg({"get", "HKLM\\Software\\Qarnco Tarvos\\Sub"}, &out), 0);
    EXPECT_EQ(out, "default\n");

    // dump takes the rest of its line as the key.
    ASSERT_EQ(Reg({"dump", "HKLM\\Software\\Qarnco", "Tarvos"}, &out, &err), 0) << err;
    // The key is dumped, then its Sub key after a blank line. Each value shows its name, type name
    // and data. A dword is shown in hex, and the default value appears as (Default).
    EXPECT_EQ(out,
              "HKEY_LOCAL_MACHINE\\Software\\Qarnco Tarvos\n"
              "    Version    REG_SZ    1.2.3\n"
              "    Count    REG_DWORD    0x5\n"
              "    Big    REG_QWORD    0x100000000\n"
              "    Path    REG_EXPAND_SZ    %TEMP%\\x\n"
              "    List    REG_MULTI_SZ    a\\0b c\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Qarnco Tarvos\\Sub\n"
              "    Blob    REG_BINARY    00FF7A\n"
              "    (Default)    REG_SZ    default\n");

    ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Qarnco Tarvos", "Count"}), 0);
    // A missing value exits 1 with a message, and deleting it again also exits 1.
    EXPECT_EQ(Reg({"get", "HKLM\\Software\\Qarnco Tarvos", "Count"}, &out, &err), 1);
    EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
    EXPECT_EQ(Reg({"delete", "HKLM\\Software\\Qarnco Tarvos", "Count"}), 1);
    // delete-key succeeds even though Sub is below the key, and the key can no longer be dumped.
    ASSERT_EQ(Reg({"delete-key", "HKLM\\Software\\Qarnco Tarvos"}), 0);
    EXPECT_EQ(Reg({"dump", "HKLM\\Software\\Qarnco Tarvos"}, &out, &err), 1);
    EXPECT_EQ(Reg({"delete-key", "HKLM\\Software\\Qarnco Tarvos"}), 1);

    // HKCU is the caller's own hive, in the 32-bit view too.
    ASSERT_EQ(Reg({"set", "HKCU\\Software\\X", "Name", "dword", "4294967295"}), 0);
    ASSERT_EQ(Reg({"get", "HKEY_CURRENT_USER\\Software\\X", "Name"}, &out), 0);
    EXPECT_EQ(out, "4294967295\n");
    // --32 before the command selects the 32-bit view, which the plain view finds under
    // WOW6432Node.
    ASSERT_EQ(Reg({"--32", "set", "HKLM\\Software\\Y", "N", "dword", "1"}), 0);
    ASSERT_EQ(Reg({"get", "HKLM\\Software\\WOW6432Node\\Y", "N"}, &out), 0);
    EXPECT_EQ(out, "1\n");
    // --root overrides TARVOS_ROOT.
    TempMachineRoot other;
    // --root points the tool at another machine root, and the HKLM file is made there.
    ASSERT_EQ(Reg({"--root", other.root().string(), "set", "HKLM\\Software\\Z", "N", "dword", "2"}),
              0);
    EXPECT_TRUE(fs::exists(other.root() / "registry" / "HKLM.db"));
}

TEST_F(RegToolTest, BadCommandLinesExitWithTwo) {
    std::string out, err;
    // Usage errors exit 2: no command, an unknown command, missing arguments or data, an unknown
    // hive name, a dword outside 0 to 4294967295, binary data of three hex digits, an unknown
    // type, an unknown option, and deleting a hive's root.
    EXPECT_EQ(Reg({}, &out, &err), 2);
    EXPECT_EQ(Reg({"frobnicate"}), 2);
    EXPECT_EQ(Reg({"get"}), 2);
    EXPECT_EQ(Reg({"get", "HKXX\\Software", "n"}), 2);
    EXPECT_EQ(Reg({"set", "HKLM\\Software\\X", "N", "dword", "4294967296"}), 2);
    EXPECT_EQ(Reg({"set", "HKLM\\Software\\X", "N", "dword", "-1"}), 2);
    EXPECT_EQ(Reg({"set", "HKLM\\Software\\X", "N", "binary", "abc"}), 2);
    EXPECT_EQ(Reg({"set", "HKLM\\Software\\X", "N", "float", "1"}), 2);
    EXPECT_EQ(Reg({"set", "HKLM\\Software\\X", "N", "sz"}), 2);
    EXPECT_EQ(Reg({"--bogus", "dump", "HKLM"}), 2);
    EXPECT_EQ(Reg({"delete-key", "HKLM"}), 2);
    // --help exits 0 and prints the usage text to standard output.
    EXPECT_EQ(Reg({"--help"}, &out), 0);
    EXPECT_NE(out.find("usage: tarvos-reg"), std::string::npos);
    // Nothing was written by the refused lines.
    Key key;
    // Software\X was named by several refused lines, and it does not exist.
    EXPECT_EQ(Key::Open(kHKLM, u"Software\\X", reg::kRead, key), p::kErrorFileNotFound);
}

TEST_F(RegToolTest, ReportsRefusalsWithExitOne) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    OpenRootToEveryone();
    ASSERT_EQ(Reg({"set", "HKLM\\Software\\Locked", "N", "dword", "1"}), 0);
    // Root grants a key through the tool so the account can write below it.
    ASSERT_EQ(Reg({"grant", "HKLM\\Software\\Open"}), 0);
    const int code = RunInChild(
        [&] {
            std::string out, err;
            // As the account, a refused write exits 1 with access denied in its message, while
            // reading the same value still works.
            if (Reg({"set", "HKLM\\Software\\Locked", "N", "dword", "2"}, &out, &err) != 1)
                return 1;
            if (err.find("access denied") == std::string::npos) return 2;
            if (Reg({"get", "HKLM\\Software\\Locked", "N"}, &out) != 0 || out != "1\n") return 3;
            if (Reg({"set", "HKLM\\Software\\Open\\Mine", "N", "dword", "3"}) != 0) return 4;
            // Granting is refused for the account, with exit 1.
            if (Reg({"grant", "HKLM\\Software\\Other"}) != 1) return 5;
            return 0;
        },
        user.identity());
    EXPECT_EQ(code, 0);
    std::string out;
    // Root reads the value the account wrote below the granted key.
    ASSERT_EQ(Reg({"get", "HKLM\\Software\\Open\\Mine", "N"}, &out), 0);
    EXPECT_EQ(out, "3\n");
}

}  // namespace
