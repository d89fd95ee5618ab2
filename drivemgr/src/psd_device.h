#pragma once
// One disk index of the drive library: its drive record, its worker, the database row of the
// Coffer and the steps of the drive's life (create, mount, insert, open, show, hide, close,
// remove, rename) with the status mirror they keep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account_class.h"
#include "file_list.h"
#include "psd_info.h"
#include "psd_worker.h"
#include "security_db_delegate.h"

namespace tarvos::drivemgr {

class CPSDDevice {
public:
    explicit CPSDDevice(int32_t diskIndex);
    CPSDDevice(const CPSDDevice&) = delete;
    CPSDDevice& operator=(const CPSDDevice&) = delete;

    PSDInfo& Info() { return info_; }
    int32_t DiskIndex() const { return info_.diskIndex; }
    AccountClass Class() const { return accountClass_; }
    CPSDWorker& Worker() { return worker_; }
    FileList& Files() { return files_; }

    // ---- configuration and status
    // Item 13, else the database row of the Windows user.
    std::u16string GetImagePath();
    // Item 13 and the database row; false when the item cannot be written.
    bool SetImagePath(std::u16string_view path);
    void UpdatePSDAuthKey();
    // Capacity in MB from the image header (size minus 20), 0 without a readable image.
    uint64_t CapacityFromHeader();
    void RefreshPSDInfo(bool updateRegistry);
    void UpdatePSDInfoToRegistry();
    void RefreshUsedSpace();
    bool HasDriveLetter();
    bool RecordImageExists() const;

    // ---- lifecycle
    void DetachDisk();
    void Create(std::u16string_view path, uint64_t capacityMB, bool registerImage);
    bool IsPSDFileValid(int32_t* result = nullptr);
    void Mount(std::optional<std::u16string_view> path);
    void CheckHeader();
    bool InsertMedia(std::optional<std::u16string_view> path);
    void WorkerOpen();
    int32_t Show();
    int32_t Hide(bool force, bool reinsert);
    void Close();
    int32_t RemoveDisk(std::optional<std::u16string_view> path);
    // Moves this device's image to the target, taking the given disk index; 1 when the media
    // could be removed afterwards.
    int32_t RenameDiskFile(std::u16string_view target, int32_t diskIndex);

private:
    void DatabaseRowOnOpen();

    PSDInfo info_;
    CPSDWorker worker_;
    CSecurityDBDelegate database_;
    AccountClass accountClass_;
    FileList files_;
};

std::u16string WindowsUserName();

}  // namespace tarvos::drivemgr
