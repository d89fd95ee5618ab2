#pragma once
// The drive library's calls for one disk index. Unexpected results become CSVXException with the
// result as detail. Create, mount and insert run on a worker thread while the caller waits.

#include <cstdint>
#include <functional>
#include <optional>

#include "psd_info.h"

namespace tarvos::drivemgr {

class CPSDWorker {
public:
    static constexpr uint32_t kDefaultFlags = 66;
    static constexpr uint32_t kFlagThreaded = 2;

    CPSDWorker(int32_t diskIndex, uint32_t flags, PSDInfo* info)
        : diskIndex_(diskIndex), flags_(flags), info_(info) {}

    void SetDiskIndex(int32_t diskIndex) { diskIndex_ = diskIndex; }
    int32_t LastResult() const { return lastResult_; }

    void Create();
    void Mount();
    void Insert();
    void Open();
    void Show();
    // Without force nothing is done when the volume cannot be locked (answers 0); else 1.
    int32_t Hide(bool force);
    void Close();
    // Unmount; a disk whose media must go first has it removed.
    void UnMount();
    void MediaRemove();
    // 0 when the disk has no drive letter, else the lockable flag.
    uint32_t CheckLockable();
    char16_t QueryDriveLetter() const;

private:
    // Runs the call on a thread of its own (when the flags ask) and returns its result; nullopt
    // when the thread's result could not be read.
    std::optional<int32_t> RunCall(const std::function<int32_t()>& call);

    int32_t diskIndex_;
    uint32_t flags_;
    PSDInfo* info_;
    int32_t lastResult_ = 0;
};

}  // namespace tarvos::drivemgr
