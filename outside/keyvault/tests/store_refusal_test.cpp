// Stores KeyVault must not use: damaged, newer, open to others, not a plain file, or another
// account's. Each is refused by every operation and left exactly as it was.

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vault_fixture.h"

namespace tarvos::kvtest {
namespace {

namespace fs = std::filesystem;

void Put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void Set32(Bytes& out, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        out[offset + i] = uint8_t(value >> (8 * i));
}

void Reseal(Bytes& store) {
    store.resize(store.size() - SHA256_DIGEST_LENGTH);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(store.data(), store.size(), digest);
    store.insert(store.end(), digest, digest + sizeof digest);
}

// A store file written by hand from the documented layout.
Bytes BuildStore(const std::vector<std::pair<uint32_t, Bytes>>& entries, uint32_t version = 1) {
    Bytes out{'T', 'K', 'V', 'S', 'T', 'O', 'R', 'E'};
    Put32(out, version);
    Put32(out, uint32_t(entries.size()));
    for (const auto& [index, key] : entries) {
        Put32(out, index);
        Put32(out, uint32_t(key.size()));
        out.insert(out.end(), key.begin(), key.end());
    }
    out.resize(out.size() + SHA256_DIGEST_LENGTH);
    Reseal(out);
    return out;
}

Bytes ReadBytes(const fs::path& path) {
    const std::string s = testing::ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    testing::WriteFileBytes(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// What every operation returns on a refused store; each must leave the store's folder as it was.
void ExpectEveryOperationRefused(uint32_t status, const std::function<void()>& expectUnchanged) {
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).error, status) << "personal key";
    expectUnchanged();
    EXPECT_EQ(GetKey(RIZU_KEY_MASTER_PASSWORD).error, status) << "master key";
    EXPECT_EQ(keyvault::SetMasterPasswordKey(Bytes(16, 1)), status) << "set master key";
    expectUnchanged();
    EXPECT_EQ(keyvault::RemoveMasterPasswordKey(), status) << "remove master key";
    bool present = false;
    EXPECT_EQ(keyvault::HasMasterPasswordKey(present), status);
    EXPECT_NE(RIZU_CheckPasswordA("pw", 2, 0), 0);
    EXPECT_EQ(Seal("text", 1).error, status) << "seal";
    expectUnchanged();
}

using StoreRefusalTest = VaultTest;

TEST_F(StoreRefusalTest, HandWrittenStoreIsReadAsTheLayoutSays) {
    const Bytes personal(32, 0xA1);
    const Bytes master(24, 0xB2);
    fs::create_directories(StoreFile().parent_path());
    WriteBytes(StoreFile(), BuildStore({{0, personal}, {2, master}, {7, Bytes(3, 0xC3)}}));
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, personal);
    EXPECT_EQ(GetKey(RIZU_KEY_MASTER_PASSWORD).key, master);
    EXPECT_EQ(GetKey(7).key, Bytes(3, 0xC3));
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    uint32_t expected;
};

class DamagedStore : public VaultTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsRefusedAndLeftAsItWas) {
    ASSERT_TRUE(GetKey(RIZU_KEY_PERSONAL_FILE).key);
    ASSERT_EQ(keyvault::SetMasterPasswordKey(TranscodeW(u"master", 16)), RIZU_OK);
    Bytes store = ReadBytes(StoreFile());
    GetParam().apply(store);
    WriteBytes(StoreFile(), store);
    const std::vector<std::string> listing = FolderListing();

    ExpectEveryOperationRefused(GetParam().expected, [&] {
        EXPECT_EQ(ReadBytes(StoreFile()), store);
        EXPECT_EQ(FolderListing(), listing);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Store, DamagedStore,
    ::testing::Values(
        Damage{"BadMagic", [](Bytes& s) { s[0] ^= 1; }, RIZU_E_STORE_DAMAGED},
        Damage{"ChangedKeyByte", [](Bytes& s) { s[30] ^= 1; }, RIZU_E_STORE_DAMAGED},
        Damage{"ChangedChecksum", [](Bytes& s) { s.back() ^= 1; }, RIZU_E_STORE_DAMAGED},
        Damage{"LastByteCut", [](Bytes& s) { s.pop_back(); }, RIZU_E_STORE_DAMAGED},
        Damage{"ChecksumCut", [](Bytes& s) { s.resize(s.size() - 32); }, RIZU_E_STORE_DAMAGED},
        Damage{"OnlyThePreamble", [](Bytes& s) { s.resize(16); }, RIZU_E_STORE_DAMAGED},
        Damage{"Empty", [](Bytes& s) { s.clear(); }, RIZU_E_STORE_DAMAGED},
        Damage{"ByteAppended", [](Bytes& s) { s.push_back(0); }, RIZU_E_STORE_DAMAGED},
        Damage{"NewerVersion",
               [](Bytes& s) {
                   Set32(s, 8, 2);
                   Reseal(s);
               },
               RIZU_E_STORE_VERSION},
        Damage{"ZeroVersion",
               [](Bytes& s) {
                   Set32(s, 8, 0);
                   Reseal(s);
               },
               RIZU_E_STORE_DAMAGED},
        Damage{"CountTooHigh",
               [](Bytes& s) {
                   Set32(s, 12, 3);
                   Reseal(s);
               },
               RIZU_E_STORE_DAMAGED},
        Damage{"CountTooLow",
               [](Bytes& s) {
                   Set32(s, 12, 1);
                   Reseal(s);
               },
               RIZU_E_STORE_DAMAGED},
        Damage{"EntryRunsPastTheEnd",
               [](Bytes& s) {
                   Set32(s, 20, 1000);
                   Reseal(s);
               },
               RIZU_E_STORE_DAMAGED},
        Damage{"SameIndexTwice",
               [](Bytes& s) {
                   s = BuildStore({{0, Bytes(32, 1)}, {0, Bytes(32, 2)}});
               },
               RIZU_E_STORE_DAMAGED}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

class ExposedStore : public VaultTest, public ::testing::WithParamInterface<fs::perms> {};

TEST_P(ExposedStore, IsRefusedAndKeepsItsMode) {
    ASSERT_TRUE(GetKey(RIZU_KEY_PERSONAL_FILE).key);
    const Bytes store = ReadBytes(StoreFile());
    fs::permissions(StoreFile(), GetParam());
    ExpectEveryOperationRefused(RIZU_E_STORE_EXPOSED, [&] {
        EXPECT_EQ(ReadBytes(StoreFile()), store);
        EXPECT_EQ(fs::status(StoreFile()).permissions(), GetParam());
    });
}

constexpr fs::perms kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;

INSTANTIATE_TEST_SUITE_P(
    Store, ExposedStore,
    ::testing::Values(kOwnerRw | fs::perms::group_read | fs::perms::others_read,
                      kOwnerRw | fs::perms::group_read, kOwnerRw | fs::perms::others_read,
                      kOwnerRw | fs::perms::group_write, kOwnerRw | fs::perms::others_write,
                      kOwnerRw | fs::perms::others_exec, fs::perms::all),
    [](const ::testing::TestParamInfo<fs::perms>& p) {
        char name[16];
        std::snprintf(name, sizeof name, "Mode0%o", unsigned(p.param));
        return std::string(name);
    });

TEST_F(StoreRefusalTest, SymbolicLinkInPlaceOfTheStoreIsRefused) {
    const fs::path real = root_.work() / "planted.dat";
    WriteBytes(real, BuildStore({{0, Bytes(32, 0xEE)}}));
    fs::create_directories(StoreFile().parent_path());
    fs::create_symlink(real, StoreFile());
    ExpectEveryOperationRefused(RIZU_E_STORE_FOREIGN, [&] {
        EXPECT_TRUE(fs::is_symlink(StoreFile()));
        EXPECT_EQ(ReadBytes(real), BuildStore({{0, Bytes(32, 0xEE)}}));
    });
}

TEST_F(StoreRefusalTest, FolderOrPipeInPlaceOfTheStoreIsRefused) {
    fs::create_directories(StoreFile());
    fs::permissions(StoreFile(), fs::perms::owner_all);
    ExpectEveryOperationRefused(RIZU_E_STORE_FOREIGN,
                                [&] { EXPECT_TRUE(fs::is_directory(StoreFile())); });
    fs::remove(StoreFile());
    ASSERT_EQ(::mkfifo(StoreFile().c_str(), 0600), 0);
    ExpectEveryOperationRefused(RIZU_E_STORE_FOREIGN,
                                [&] { EXPECT_TRUE(fs::is_fifo(StoreFile())); });
}

TEST_F(StoreRefusalTest, StoreOwnedByAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding an account needs root";
    const testing::TemporaryAccount other;
    ASSERT_TRUE(other.Made()) << "useradd failed";
    const testing::OtherAccount otherIdentity{other.uid(), other.gid()};
    ASSERT_TRUE(GetKey(RIZU_KEY_PERSONAL_FILE).key);
    const Bytes store = ReadBytes(StoreFile());
    ASSERT_EQ(::chown(StoreFile().c_str(), otherIdentity.uid, otherIdentity.gid), 0);
    ExpectEveryOperationRefused(RIZU_E_STORE_FOREIGN, [&] {
        EXPECT_EQ(ReadBytes(StoreFile()), store);
        struct stat st {};
        ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, otherIdentity.uid);
    });
}

}  // namespace
}  // namespace tarvos::kvtest
