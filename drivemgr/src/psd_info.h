/*
 * Holds everything known about one disk index's drive: the auth key handed to the drive library,
 * the image path, volume label, drive letter, sizes in MB and a DriveStatus value. The record
 * cannot be copied or moved, so the worker's pointer always refers to the one instance, and its
 * destructor wipes the key bytes.
 */
#pragma once
// The drive record of one disk index.

#include <array>
#include <cstdint>
#include <string>

#include "platform/secret.h"

namespace tarvos::drivemgr {

// Drive statuses, mirrored to setting item 18.
enum DriveStatus : int32_t {
    kStatusNoImage = 0,
    kStatusCreated = 1,
    kStatusMounted = 2,
    kStatusDetached = 3,
    kStatusInserted = 4,
    kStatusShown = 6,
    kStatusHidden = 7,
};

inline constexpr int32_t kAuthKeyLength = 16;
inline constexpr uint64_t kImageOverheadMB = 20;
inline constexpr char16_t kVolumeLabel[] = u"Coffer";

struct PSDInfo {
    explicit PSDInfo(int32_t disk) : diskIndex(disk) {}
    ~PSDInfo() { platform::WipeContents(authKey); }
    PSDInfo(const PSDInfo&) = delete;
    PSDInfo& operator=(const PSDInfo&) = delete;

    std::array<uint8_t, kAuthKeyLength> authKey{};
    int32_t keyLength = kAuthKeyLength;
    std::u16string imagePath;
    std::u16string volumeLabel = kVolumeLabel;
    // 0 means no drive letter.
    char16_t driveLetter = 0;
    int32_t diskIndex;
    uint64_t capacity = 0;  // MB
    uint64_t used = 0;      // MB
    uint64_t free = 0;      // MB
    uint64_t total = 0;     // MB
    int32_t status = kStatusNoImage;
};

}  // namespace tarvos::drivemgr
