#include "vault_fixture.h"

#include <algorithm>
#include <cstring>

#include "ciphercore/ciphercore.h"
#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"

namespace tarvos::kvtest {

namespace fs = std::filesystem;

KeyResult GetKey(int32_t index) {
    uint32_t length = 77;
    uint32_t error = 77;
    uint8_t* block = RIZU_GetKeyFromKeyStore(index, &length, &error);
    KeyResult result;
    result.error = error;
    if (block == nullptr) {
        EXPECT_EQ(length, 0u);
        EXPECT_NE(error, 0u);
        return result;
    }
    EXPECT_EQ(error, 0u);
    result.key = Bytes(block, block + length);
    EXPECT_EQ(RIZU_FreeMemory(block), 0);
    return result;
}

Bytes TranscodeW(std::u16string password, int32_t keyLength) {
    password.push_back(u'\0');  // the export writes a terminator after the password
    uint32_t status = 0;
    uint8_t* block =
        ZUZA_PasswordTranscodeW(password.data(), int32_t(password.size() - 1), keyLength, &status);
    EXPECT_EQ(status, 0u);
    if (block == nullptr) return {};
    Bytes key(block, block + keyLength);
    ZUZA_FreeMemory(block);
    return key;
}

SealResult Seal(std::string_view text, int32_t mode) {
    uint32_t error = 77;
    const char* out = RIZU_SealData(text.data(), int32_t(text.size()), mode, &error);
    SealResult result;
    result.error = error;
    if (out != nullptr) {
        EXPECT_EQ(error, 0u);
        result.text = std::string(out);
    } else {
        EXPECT_NE(error, 0u);
    }
    return result;
}

void VaultTest::SetUp() {
    UseAccountFolder(u"ann");
}

std::u16string VaultTest::FolderOf(std::u16string_view account) {
    std::u16string folder = u"C:\\Users\\";
    folder += account;
    folder += u"\\AppData\\Local\\Qarnco\\Tarvos\\Data\\";
    return folder;
}

void VaultTest::UseAccountFolder(std::u16string_view account) {
    account_ = account;
    ASSERT_EQ(RIZU_InitKeyStore(FolderOf(account).c_str()), 0);
}

fs::path VaultTest::HostFolderOf(std::u16string_view account) const {
    return root_.driveC() / "Users" / std::string(account.begin(), account.end()) / "AppData" /
           "Local" / "Qarnco" / "Tarvos" / "Data";
}

fs::path VaultTest::StoreFile() const {
    return HostFolderOf(account_) / "KeyStore.dat";
}

std::vector<std::string> VaultTest::FolderListing() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(StoreFile().parent_path(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarvos::kvtest
