/*
 * Sets up the isolated machine of each DriveMgr test. InstallProduct writes the drive table, the
 * product folder, registry values and the Windows password. The DriveMgrTest constructor points
 * DriveMgr and the fake library at the root's volumes folder and resets the fake. FakeVDisk::Get
 * loads the fake library once, from the folder DriveMgr is told to use, and binds its control
 * functions. The remaining helpers read and write settings items, the database row and the fake's
 * call record for assertions.
 */
#include "drivemgr_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <vector>

#include "ciphercore/ciphercore.h"
#include "hostenv/hostenv.h"
#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"

namespace tarvos::drivemgr_tests {
namespace {

constexpr char16_t kSuiteKey[] = u"Software\\Qarnco Tarvos";
constexpr char16_t kProductFolder[] = u"C:\\Program Files\\Qarnco\\Tarvos\\";

template <typename Function>
Function* Entry(void* module, const char* name) {
    // A missing control entry aborts the whole test binary, since no test can run without it.
    auto* entry = reinterpret_cast<Function*>(::dlsym(module, name));
    if (entry == nullptr) std::abort();
    return entry;
}

void SetString(platform::registry::Root root, std::u16string_view name, std::u16string_view value) {
    // ASSERT_* in a void helper returns only from this helper, not from the calling test.
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(root, kSuiteKey, platform::registry::kAllAccess, key),
              0u);
    ASSERT_EQ(key.SetString(name, value), 0u);
}

}  // namespace

const FakeVDisk& FakeVDisk::Get() {
    static const FakeVDisk fake = [] {
        ::setenv("TARVOS_DRIVEMGR_VDISKUTIL_FOLDER", FAKE_VDISK_DIR, 1);
        // RTLD_NOW makes the load fail at once when any symbol cannot be bound.
        void* module = ::dlopen(FAKE_VDISK_DIR "/VDiskUtil.dll", RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) std::abort();
        return FakeVDisk{
            Entry<void()>(module, "FakeVDisk_Reset"),
            Entry<void(const char*, int32_t)>(module, "FakeVDisk_Force"),
            Entry<void(uint32_t)>(module, "FakeVDisk_SetLockable"),
            Entry<void(int32_t, char16_t)>(module, "FakeVDisk_SetShown"),
            Entry<void(int, const char*)>(module, "FakeVDisk_CorruptOnOpen"),
            Entry<size_t(char*, size_t)>(module, "FakeVDisk_TakeCalls"),
        };
    }();
    return fake;
}

void InstallProduct(const testing::TempMachineRoot& root, std::string_view extraDrives) {
    // extraDrives goes between the D: line and the closing Z: line, so each extra line must end in
    // a newline.
    testing::WriteFileBytes(root.root() / "drives",
                            "C: drive_c fixed NTFS\nD: drive_d fixed NTFS\n" +
                                std::string(extraDrives) + "Z: / fixed\n");
    std::filesystem::create_directories(root.root() / "drive_d");
    std::filesystem::create_directories(DriveMgrTest::Host(kProductFolder));
    platform::registry::GrantUsersWrite(kSuiteKey);
    // sSystemDir is written under both the machine and the user root.
    SetString(platform::registry::Root::kLocalMachine, u"sSystemDir", kProductFolder);
    SetString(platform::registry::Root::kCurrentUser, u"sSystemDir", kProductFolder);
    ProductUtility::WriteWindowsPassword(kWindowsPassword);
}

DriveMgrTest::DriveMgrTest() {
    InstallProduct(root_);

    // DriveMgr's device folder and the fake's volume folder are set to the same path under the
    // root.
    const std::string volumes = (root_.root() / "volumes").string();
    ::setenv("TARVOS_DRIVEMGR_DEVICE_FOLDER", volumes.c_str(), 1);
    ::setenv("TARVOS_FAKE_VDISK_VOLUMES", volumes.c_str(), 1);
    // Clears the fake's process-wide state, which otherwise carries over from the previous test in
    // the same process.
    vdisk().reset();
}

std::string DriveMgrTest::TakeCalls() const {
    // 1 MiB buffer; the string is cut to the byte count the fake returns.
    std::vector<char> buffer(1 << 20);
    const size_t n = vdisk().takeCalls(buffer.data(), buffer.size());
    return std::string(buffer.data(), n);
}

std::string DriveMgrTest::AuthKeyHex(std::u16string_view password) {
    std::u16string text(password);
    uint32_t status = 0;
    // A 16-byte key from the password, hex-encoded the same way as the fake's Hex, so it can be
    // compared with recorded create and mount lines.
    uint8_t* key = ZUZA_PasswordTranscodeW(text.data(), int32_t(text.size()), 16, &status);
    EXPECT_EQ(status, 0u);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; key != nullptr && i < 16; ++i) {
        hex.push_back(kDigits[key[i] >> 4]);
        hex.push_back(kDigits[key[i] & 15]);
    }
    ZUZA_FreeMemory(key);
    return hex;
}

std::filesystem::path DriveMgrTest::Host(std::u16string_view windowsPath) {
    return platform::ToHostPath(windowsPath);
}

std::filesystem::path DriveMgrTest::Volume(int disk) const {
    // The same folder names the fake's VolumeFolder uses for disks 0 and 1.
    return root_.root() / "volumes" / (disk == 0 ? "trvPSDVDisk" : "trvPSDVDiskTemp");
}

std::optional<std::u16string> DriveMgrTest::Item(int32_t item) {
    std::vector<char16_t> buffer(1024, 0);
    // Size in bytes, two per UTF-16 character; the zero-filled buffer supplies the terminating
    // NUL.
    uint32_t bytes = uint32_t(buffer.size() * 2);
    if (HT_ReadINIFileW(item, buffer.data(), &bytes) != HT_OK) return std::nullopt;
    return std::u16string(buffer.data());
}

void DriveMgrTest::SetItem(int32_t item, std::u16string_view text) {
    const std::u16string value(text);
    ASSERT_EQ(HT_WriteINIFileW(item, value.c_str()), HT_OK) << "item " << item;
}

std::optional<std::u16string> DriveMgrTest::DatabaseImagePath() {
    DBUtility db;
    // A missing table means no row, not an error.
    if (!db.IsExist(u"tblSecurityDisk")) return std::nullopt;
    try {
        return db.Execute_string(u"select ImgPath from tblSecurityDisk where User = ?",
                                 {platform::CurrentAccount().name});
    } catch (const ExceptionUtility&) {
        return std::nullopt;
    }
}

std::u16string Decimal(int64_t number) {
    return platform::Utf8ToWide(std::to_string(number));
}

void DriveMgrTest::MakeCoffer(int32_t capacityMB, std::u16string_view path) {
    const std::u16string image(path);
    ASSERT_EQ(CofferInit(image.c_str(), capacityMB, DM_INIT_CREATE), DM_OK);
    // Drops the calls that creation recorded.
    TakeCalls();
}

std::string Narrow(std::u16string_view text) {
    return platform::WideToUtf8(text);
}

}  // namespace tarvos::drivemgr_tests
