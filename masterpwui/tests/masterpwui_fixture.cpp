/*
 * Gives each test a machine under a temporary root. SetUp writes a drive table, points the drive
 * manager's environment variables at a volumes folder and installs the product. It then stores
 * kFirstPassword, adds a hint table with kFirstHint and creates the master key; TearDown removes
 * the variables. The probes check each home on its own: the master key through
 * RIZU_CheckPasswordA, the stored password through ProductUtility, and the Coffer by verifying its
 * image header against a key derived the same way as in MakeCoffer.
 */
#include "masterpwui_fixture.h"

#include <cstdlib>
#include <vector>

#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::masterpwui::test {
namespace {

// Derives a kAuthKeySize-byte key from the ANSI form of the password. It returns an empty vector
// when the transcoder gives null, which MakeCoffer's size assertion catches.
std::vector<uint8_t> AuthKey(std::u16string_view password) {
    const std::string ansi = platform::WideToAnsi(password);
    uint32_t status = 0;
    uint8_t* key = ZUZA_PasswordTranscodeA(ansi.c_str(), int32_t(ansi.size()),
                                           int32_t(vdisk::kAuthKeySize), &status);
    if (key == nullptr) return {};
    // The bytes are copied out before ZUZA_FreeMemory releases the library's buffer.
    std::vector<uint8_t> bytes(key, key + vdisk::kAuthKeySize);
    ZUZA_FreeMemory(key);
    return bytes;
}

}  // namespace

void MasterPwTest::SetUp() {
    testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
    const std::string volumes = (root_.root() / "volumes").string();
    ::setenv("TARVOS_DRIVEMGR_VDISKUTIL_FOLDER", FAKE_VDISK_DIR, 1);
    ::setenv("TARVOS_DRIVEMGR_DEVICE_FOLDER", volumes.c_str(), 1);
    ::setenv("TARVOS_FAKE_VDISK_VOLUMES", volumes.c_str(), 1);

    root_.SetProductFolder(TARVOS_PRODUCT_FOLDER);
    ASSERT_TRUE(ProductUtility::DoSetup());
    ProductUtility::WriteWindowsPassword(kFirstPassword);
    DBUtility db;
    // The single insert gets SerialNo 1, the row StoredHint reads back.
    db.Execute(u"create table DefPswdHint( SerialNo integer primary key, PswdHint);");
    db.Execute(u"insert into DefPswdHint (PswdHint) values (?);", {kFirstHint});
    // The master key starts out keyed to kFirstPassword, matching the stored password.
    ASSERT_EQ(BC_CreateMarsterAndRandomKey(platform::WideToAnsi(kFirstPassword).c_str()), BC_OK);
}

void MasterPwTest::TearDown() {
    // Undoes the variables SetUp set, so none leak into the next test.
    for (const char* name : {"TARVOS_ROOT", "TARVOS_DRIVEMGR_VDISKUTIL_FOLDER",
                             "TARVOS_DRIVEMGR_DEVICE_FOLDER", "TARVOS_FAKE_VDISK_VOLUMES"}) {
        ::unsetenv(name);
    }
}

void MasterPwTest::MakeCoffer(std::u16string_view password) {
    const std::vector<uint8_t> key = AuthKey(password);
    ASSERT_EQ(key.size(), vdisk::kAuthKeySize);
    // 64u << 20 is 67,108,864 bytes of declared capacity. Only the header bytes are written to the
    // image file.
    const vdisk::NewHeader header =
        vdisk::CreateHeader(64u << 20, vdisk::AuthKey(key.data(), vdisk::kAuthKeySize), u"Coffer");
    const std::filesystem::path image = platform::ToHostPath(kCofferImage);
    std::filesystem::create_directories(image.parent_path());
    testing::WriteFileBytes(
        image,
        std::string_view(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size()));
    DBUtility db;
    db.Execute(
        u"create table tblSecurityDisk (SerialNo integer primary key, User, Pswd, Status, "
        u"ImgPath, Capacity, UsedSpace, DriveLetter, SN, AccessDate, Timeout, EX1, EX2, EX3, "
        u"EX4, EX5);");
    // Recording the current account's name as User ties this image to the account.
    db.Execute(u"insert into tblSecurityDisk(ImgPath, User) values (?, ?);",
               {kCofferImage, platform::CurrentAccount().name});
}

bool MasterPwTest::MasterKeyOpensWith(std::u16string_view password) {
    int32_t exists = 0;
    // A missing master key counts as not opening with any password.
    if (BC_IsDefaultKeyExist(&exists) != BC_OK || exists == 0) return false;
    const std::string ansi = platform::WideToAnsi(password);
    // A result of zero from RIZU_CheckPasswordA means the password is accepted.
    return RIZU_CheckPasswordA(ansi.c_str(), int32_t(ansi.size()), 0) == 0;
}

bool MasterPwTest::StoredPasswordIs(std::u16string_view password) {
    return ProductUtility::ReadWindowsPassword() == password;
}

bool MasterPwTest::CofferOpensWith(std::u16string_view password) const {
    const std::string bytes = testing::ReadFileBytes(platform::ToHostPath(kCofferImage));
    const std::vector<uint8_t> key = AuthKey(password);
    // Only the first kCofferHeaderSize bytes of the image are checked, the part MakeCoffer wrote.
    return vdisk::VerifyAuthKey(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
            .first(vdisk::kCofferHeaderSize),
        vdisk::AuthKey(key.data(), vdisk::kAuthKeySize));
}

std::u16string MasterPwTest::StoredHint() {
    DBUtility db;
    return db.Execute_string(u"select PswdHint from DefPswdHint where SerialNo = '1';");
}

void MasterPwTest::ExpectEveryHomeTakes(std::u16string_view works, std::u16string_view fails,
                                        bool withCoffer) const {
    EXPECT_TRUE(MasterKeyOpensWith(works)) << "master key";
    EXPECT_FALSE(MasterKeyOpensWith(fails)) << "master key";
    EXPECT_TRUE(StoredPasswordIs(works)) << "stored password";
    // withCoffer is false in tests without MakeCoffer, where no image exists to probe.
    if (withCoffer) {
        EXPECT_TRUE(CofferOpensWith(works)) << "Coffer";
        EXPECT_FALSE(CofferOpensWith(fails)) << "Coffer";
    }
}

}  // namespace tarvos::masterpwui::test
