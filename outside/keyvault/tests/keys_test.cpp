// The key store's keys: the personal file key, the master password's key and its check, memory,
// and the separation of accounts.

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "ciphercore/ciphercore.h"
#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vault_fixture.h"

namespace tarvos::kvtest {
namespace {

namespace fs = std::filesystem;

using testing::BytesFromChild;
using testing::ChildProcess;
using testing::StartGate;

using KeysTest = VaultTest;

Bytes PersonalKeyInChild() {
    return BytesFromChild([] { return GetKey(RIZU_KEY_PERSONAL_FILE).key.value_or(Bytes{}); });
}

TEST_F(KeysTest, PersonalFileKeyIsMadeOnceAndKeptAcrossProcesses) {
    const KeyResult first = GetKey(RIZU_KEY_PERSONAL_FILE);
    ASSERT_TRUE(first.key);
    EXPECT_EQ(first.key->size(), 32u);
    EXPECT_NE(*first.key, Bytes(32, 0));
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, first.key);
    EXPECT_EQ(PersonalKeyInChild(), *first.key);

    struct stat st {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat(StoreFile().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"KeyStore.dat"});
}

TEST_F(KeysTest, ProcessesRacingForTheFirstPersonalKeyAllGetTheSameOne) {
    StartGate gate;
    std::vector<ChildProcess> children;
    for (int i = 0; i < 6; ++i) {
        children.emplace_back([&gate] {
            gate.Wait();
            return GetKey(RIZU_KEY_PERSONAL_FILE).key.value_or(Bytes{});
        });
    }
    gate.Open();
    std::vector<Bytes> keys;
    for (ChildProcess& child : children)
        keys.push_back(child.Finish());
    const KeyResult mine = GetKey(RIZU_KEY_PERSONAL_FILE);
    ASSERT_TRUE(mine.key);
    for (const Bytes& key : keys)
        EXPECT_EQ(key, *mine.key);
}

TEST_F(KeysTest, MasterPasswordKeyIsAbsentUntilSetThenExactlyWhatWasSet) {
    const KeyResult absent = GetKey(RIZU_KEY_MASTER_PASSWORD);
    EXPECT_FALSE(absent.key);
    EXPECT_EQ(absent.error, RIZU_E_KEY_NOT_FOUND);
    bool present = true;
    EXPECT_EQ(keyvault::HasMasterPasswordKey(present), RIZU_OK);
    EXPECT_FALSE(present);

    const Bytes personal = GetKey(RIZU_KEY_PERSONAL_FILE).key.value();
    for (const int32_t length : {16, 24, 32}) {
        SCOPED_TRACE(length);
        const Bytes transcoded = TranscodeW(u"p\u00e4ssword \u20ac", length);
        ASSERT_EQ(keyvault::SetMasterPasswordKey(transcoded), RIZU_OK);
        EXPECT_EQ(GetKey(RIZU_KEY_MASTER_PASSWORD).key, transcoded);
        EXPECT_EQ(keyvault::HasMasterPasswordKey(present), RIZU_OK);
        EXPECT_TRUE(present);
        // Rewriting the store keeps every other key.
        EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, personal);
    }

    EXPECT_EQ(keyvault::RemoveMasterPasswordKey(), RIZU_OK);
    EXPECT_EQ(GetKey(RIZU_KEY_MASTER_PASSWORD).error, RIZU_E_KEY_NOT_FOUND);
    EXPECT_EQ(keyvault::RemoveMasterPasswordKey(), RIZU_OK);
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, personal);
}

TEST_F(KeysTest, MasterPasswordKeyOfAnotherLengthIsRefused) {
    const Bytes valid = TranscodeW(u"secret", 16);
    ASSERT_EQ(keyvault::SetMasterPasswordKey(valid), RIZU_OK);
    for (const size_t length : {0, 1, 15, 17, 33, 64}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(keyvault::SetMasterPasswordKey(Bytes(length, 0x5A)), RIZU_E_INVALID_ARGUMENT);
    }
    EXPECT_EQ(GetKey(RIZU_KEY_MASTER_PASSWORD).key, valid);
}

TEST_F(KeysTest, CheckPasswordComparesWithTheStoredMasterKey) {
    EXPECT_NE(RIZU_CheckPasswordA("anything", 8, 0), 0) << "no master password set";

    ASSERT_EQ(keyvault::SetMasterPasswordKey(TranscodeW(u"Correct horse", 24)), RIZU_OK);
    EXPECT_EQ(RIZU_CheckPasswordA("Correct horse", 13, 0), 0);
    EXPECT_EQ(RIZU_CheckPasswordA("Correct horse and more", 13, 0), 0) << "only length bytes";
    struct Wrong {
        const char* text;
        int32_t length;
    };
    for (const Wrong wrong :
         {Wrong{"correct horse", 13}, Wrong{"Correct hors", 12}, Wrong{"Correct horse ", 14},
          Wrong{"", 0}, Wrong{"Correct horse", -1}, Wrong{nullptr, 0}}) {
        SCOPED_TRACE(wrong.text == nullptr ? "(null)" : wrong.text);
        EXPECT_NE(RIZU_CheckPasswordA(wrong.text, wrong.length, 0), 0);
    }

    // The master key came from a wide password; the check gets the same password in the ANSI
    // code page (Windows-1252 here).
    ASSERT_EQ(keyvault::SetMasterPasswordKey(TranscodeW(u"Gr\u00fc\u00dfe \u20ac", 32)), RIZU_OK);
    EXPECT_EQ(RIZU_CheckPasswordA("Gr\xfc\xdf"
                                  "e \x80",
                                  7, 0),
              0);
    EXPECT_NE(RIZU_CheckPasswordA("Grusse E", 8, 0), 0);
}

TEST_F(KeysTest, FreeMemoryTakesBlocksOfCipherCoreToo) {
    uint32_t status = 0;
    std::u16string password = u"pw";
    password.push_back(0);
    uint8_t* transcoded = ZUZA_PasswordTranscodeW(password.data(), 2, 16, &status);
    ASSERT_NE(transcoded, nullptr);
    EXPECT_EQ(RIZU_FreeMemory(transcoded), 0);
    const uint32_t keyLength = 32;
    uint8_t* random = ZUZA_GenSymmetricKeyA(&keyLength, 0, &status);
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(RIZU_FreeMemory(random), 0);
    EXPECT_NE(RIZU_FreeMemory(nullptr), 0);
}

TEST_F(KeysTest, BadRequestsAreRefused) {
    EXPECT_EQ(GetKey(-1).error, RIZU_E_INVALID_ARGUMENT);
    EXPECT_EQ(GetKey(INT32_MIN).error, RIZU_E_INVALID_ARGUMENT);
    EXPECT_EQ(GetKey(1).error, RIZU_E_KEY_NOT_FOUND);
    uint32_t error = 0;
    EXPECT_EQ(RIZU_GetKeyFromKeyStore(RIZU_KEY_PERSONAL_FILE, nullptr, &error), nullptr);
    EXPECT_EQ(error, RIZU_E_INVALID_ARGUMENT);
    uint32_t length = 0;
    uint8_t* block = RIZU_GetKeyFromKeyStore(RIZU_KEY_PERSONAL_FILE, &length, nullptr);
    ASSERT_NE(block, nullptr) << "the error out-parameter is optional";
    RIZU_FreeMemory(block);
}

TEST_F(KeysTest, UnusableFoldersAreRefusedAndTheLastGoodOneKept) {
    const Bytes key = GetKey(RIZU_KEY_PERSONAL_FILE).key.value();
    for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), u"",
                                   u"\\\\server\\share\\Data\\", u"\\\\.\\PhysicalDrive0\\"}) {
        EXPECT_NE(RIZU_InitKeyStore(folder), 0);
    }
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, key);
    std::u16string folder;
    EXPECT_EQ(keyvault::KeyStoreFolder(folder), RIZU_OK);
    EXPECT_EQ(folder, FolderOf(u"ann"));
}

TEST_F(KeysTest, StoreFileOfAFolderIsKeyStoreDatInIt) {
    fs::path withSlash, withoutSlash;
    EXPECT_EQ(keyvault::KeyStoreFileOf(FolderOf(u"ann"), withSlash), RIZU_OK);
    std::u16string bare = FolderOf(u"ann");
    bare.pop_back();
    EXPECT_EQ(keyvault::KeyStoreFileOf(bare, withoutSlash), RIZU_OK);
    EXPECT_EQ(withSlash, StoreFile());
    EXPECT_EQ(withoutSlash, StoreFile());
}

TEST_F(KeysTest, EveryFolderHasItsOwnStoreAndKeys) {
    const Bytes annKey = GetKey(RIZU_KEY_PERSONAL_FILE).key.value();
    UseAccountFolder(u"bob");
    const Bytes bobKey = GetKey(RIZU_KEY_PERSONAL_FILE).key.value();
    EXPECT_NE(annKey, bobKey);
    fs::path annStore, bobStore;
    keyvault::KeyStoreFileOf(FolderOf(u"ann"), annStore);
    keyvault::KeyStoreFileOf(FolderOf(u"bob"), bobStore);
    EXPECT_NE(annStore, bobStore);
    EXPECT_TRUE(fs::exists(annStore));
    EXPECT_TRUE(fs::exists(bobStore));
    UseAccountFolder(u"ann");
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).key, annKey);
}

// Makes the machine root reachable for another account, as an installed machine is.
void OpenRootTo(const testing::TempMachineRoot& root, const std::string& account,
                testing::OtherAccount who) {
    fs::permissions(root.root(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path profile = root.driveC() / "Users" / account;
    fs::create_directories(profile);
    ASSERT_EQ(::chown(profile.c_str(), who.uid, who.gid), 0);
    fs::permissions(profile, fs::perms::owner_all);
}

TEST_F(KeysTest, AnotherAccountsStoreIsItsOwnAndRefusedToEveryoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding an account needs root";
    const testing::TemporaryAccount other;
    ASSERT_TRUE(other.Made()) << "useradd failed";
    const testing::OtherAccount otherIdentity{other.uid(), other.gid()};
    const std::u16string otherName(other.name().begin(), other.name().end());
    OpenRootTo(root_, other.name(), otherIdentity);

    const std::u16string otherFolder = FolderOf(otherName);
    const Bytes otherKey = BytesFromChild(
        [&] {
            if (RIZU_InitKeyStore(otherFolder.c_str()) != 0) return Bytes{};
            return GetKey(RIZU_KEY_PERSONAL_FILE).key.value_or(Bytes{});
        },
        otherIdentity);
    ASSERT_EQ(otherKey.size(), 32u);
    EXPECT_NE(GetKey(RIZU_KEY_PERSONAL_FILE).key, otherKey);

    struct stat st {};
    ASSERT_EQ(::stat((HostFolderOf(otherName) / "KeyStore.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, otherIdentity.uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Not even root is handed another account's keys.
    UseAccountFolder(otherName);
    EXPECT_EQ(GetKey(RIZU_KEY_PERSONAL_FILE).error, RIZU_E_STORE_FOREIGN);
}

}  // namespace
}  // namespace tarvos::kvtest
