#pragma once
// The two Coffer changes, run from a change description: moving the image to another folder or
// drive, and resizing it by copying its files into a new image.

#include "psd_manager.h"

namespace tarvos::drivemgr {

// Moves the image (mode 4). A failed move is logged and changes no path.
class CPSDChangePSDDiskManager : public CPSDManager {
public:
    using CPSDManager::CPSDManager;
    void Execute() override;

private:
    void Move();
};

// Resizes the image (mode 5). A failed resize raises to the caller, which rolls back.
class CPSDChangePSDCapacityManager : public CPSDManager {
public:
    using CPSDManager::CPSDManager;
    void Execute() override;

private:
    void ChangePSDCapacity();
    void CopyTo(const std::filesystem::path& listFile);
    // The number of copies whose CRC-32 differs from their source's.
    size_t Verify(const std::filesystem::path& listFile);
};

// The folder ("C:\A\") of a path and the image's final path after a change: the temporary path's
// folder with the old image's file name.
std::u16string FolderOfPath(std::u16string_view path);
std::u16string FinalImagePath(std::u16string_view tempPath, std::u16string_view oldImagePath);

// Replaces "Coffer.dat" of the final folder with the old folder's (hidden) and deletes the old.
void MoveCompanionFile(std::u16string_view oldImagePath, std::u16string_view finalImagePath);

}  // namespace tarvos::drivemgr
