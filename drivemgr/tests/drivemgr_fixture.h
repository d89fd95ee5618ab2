#pragma once
// A fresh machine for each DriveMgr test: its own machine root with the product installed, a
// stored Windows password, drive D: beside C:, and the recording stand-in of the virtual-disk
// library, whose volumes are folders of the root.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "drivemgr/drivemgr.h"
#include "psd_info.h"
#include "settings_mirror.h"
#include "testing/temp_machine_root.h"

namespace tarvos::drivemgr_tests {

// DriveMgr's own names for the setting items and drive statuses the tests check.
using drivemgr::kItemCapacity;
using drivemgr::kItemEncryptionFolderBanner;
using drivemgr::kItemImagePath;
using drivemgr::kItemLetter;
using drivemgr::kItemStatus;
using drivemgr::kItemUsedSpace;
using drivemgr::kStatusHidden;
using drivemgr::kStatusShown;

inline constexpr char16_t kWindowsPassword[] = u"WinPass1";
inline constexpr char16_t kImage[] = u"C:\\Vault\\my.vmdf";

// The stand-in's control functions.
struct FakeVDisk {
    void (*reset)();
    void (*force)(const char* call, int32_t result);
    void (*setLockable)(uint32_t lockable);
    void (*setShown)(int32_t disk, char16_t letter);
    void (*corruptOnOpen)(int openOfDisk1, const char* relativeFile);
    size_t (*takeCalls)(char* buffer, size_t size);

    static const FakeVDisk& Get();
};

// A number as a settings item holds it.
std::u16string Decimal(int64_t number);

// Installs the product into the machine root: its folder and settings, a stored Windows password,
// drive D: (folder "drive_d") beside C:, and the extra drive-table lines given.
void InstallProduct(const testing::TempMachineRoot& root, std::string_view extraDrives = {});

class DriveMgrTest : public ::testing::Test {
public:
    DriveMgrTest();

    const testing::TempMachineRoot& machine() const { return root_; }
    const FakeVDisk& vdisk() const { return FakeVDisk::Get(); }
    // The calls to the stand-in since the last look, one a line.
    std::string TakeCalls() const;
    // The auth key the stored password gives, in hex.
    static std::string AuthKeyHex(std::u16string_view password = kWindowsPassword);
    static std::filesystem::path Host(std::u16string_view windowsPath);
    // Where the stand-in shows disk 0's and disk 1's files.
    std::filesystem::path Volume(int disk) const;
    // The settings item's text; nullopt when unreadable.
    static std::optional<std::u16string> Item(int32_t item);
    static void SetItem(int32_t item, std::u16string_view text);
    // The ImgPath of the user's database row; nullopt without one.
    static std::optional<std::u16string> DatabaseImagePath();
    // A closed Coffer of that capacity at kImage.
    void MakeCoffer(int32_t capacityMB = 200, std::u16string_view path = kImage);

private:
    testing::TempMachineRoot root_;
};

std::string Narrow(std::u16string_view text);

}  // namespace tarvos::drivemgr_tests
