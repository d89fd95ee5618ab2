#pragma once
// One operation on the Coffer: the two disks (the Coffer on disk 0, a temporary image on disk 1),
// the change description when one is pending, and the steps the exports are made of.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "change_description.h"
#include "psd_device.h"

namespace tarvos::drivemgr {

class CPSDManager {
public:
    // Raises CSVXException 11 for a guest. With a change description that exists, the mode comes
    // from it.
    CPSDManager(const std::optional<std::filesystem::path>& descriptionFile, int32_t mode);
    virtual ~CPSDManager() = default;
    CPSDManager(const CPSDManager&) = delete;
    CPSDManager& operator=(const CPSDManager&) = delete;

    int32_t Mode() const { return mode_; }
    CPSDDevice& Device() { return device_; }
    CPSDDevice& TempDevice() { return tempDevice_; }
    const ChangeDescription& Description() const { return description_; }
    const std::u16string& PsdPath() const { return psdPath_; }
    const std::u16string& TempPsdPath() const { return tempPsdPath_; }
    const std::filesystem::path& FileListPath() const { return fileListPath_; }

    // Inserts the image at disk 0; false when it fails.
    bool InsertPSD(std::u16string_view path);
    // Opens and shows disk 0; 1.
    int32_t OpenPSD();
    // 1 closed; 0 (with force) or 2 (without) when hiding was refused.
    int32_t ClosePSD(bool force);
    // Creates and mounts a new image; false when it fails.
    bool CreatePSD(std::optional<std::u16string_view> path, uint64_t capacityMB,
                   bool fromDescription);
    virtual void Execute();

protected:
    // Refreshes disk 0 into the settings and closes it.
    void RefreshAndClose();
    // Raises 6102 when the temporary path's volume lacks room for the new image.
    void CheckFreeSpace();

    // Refuses a guest before anything else is built.
    struct NotAGuest {
        NotAGuest();
    };

    NotAGuest notAGuest_;
    CPSDDevice device_{0};
    CPSDDevice tempDevice_{1};
    ChangeDescription description_;
    std::optional<std::filesystem::path> descriptionFile_;
    std::u16string psdPath_;
    std::u16string tempPsdPath_;
    std::filesystem::path fileListPath_;
    int32_t mode_ = kModeQuery;
};

// Builds a create-or-adopt manager; its execute step does nothing.
class CPSDInitPSDManager : public CPSDManager {
public:
    CPSDInitPSDManager() : CPSDManager(std::nullopt, kModeCreateOrAdopt) {}
    void Execute() override {}
};

// A named event others wait on for the Coffer's opening.
inline constexpr char16_t kOpenedEventName[] = u"{9237CBA502-56C8D-6896-F1785C-5DCE5972F0887}";

}  // namespace tarvos::drivemgr
