/*
 * Wraps each drive-library call for one disk index, converting the record's wide path and label to
 * ANSI and storing the raw result in lastResult_. Check turns any result outside a call's accepted
 * set into a logged CSVXException carrying that result, so each checked call returns only on
 * success or a tolerated result. Create, mount and insert go through RunCall, which uses a
 * separate thread only when the threaded bit is set; the default flags 66 include bit 2.
 */
#include "psd_worker.h"

#include <exception>
#include <string>
#include <thread>

#include "drive_log.h"
#include "platform/text.h"
#include "svx_exception.h"
#include "vdisk_library.h"
#include "vdiskutil/status.h"

namespace tarvos::drivemgr {
namespace {

std::string Ansi(const std::u16string& text) {
    return platform::WideToAnsi(text);
}

void Check(int32_t result, bool accepted, int32_t apCode, const char* step) {
    if (accepted) return;
    LogLine(std::string("CPSDWorker::") + step + " failed, result " + std::to_string(result));
    throw CSVXException(apCode, result);
}

}  // namespace

std::optional<int32_t> CPSDWorker::RunCall(const std::function<int32_t()>& call) {
    if ((flags_ & kFlagThreaded) == 0) return call();
    std::optional<int32_t> exitCode;
    // The thread is joined at once, so the lambdas' references to local strings and to the record
    // stay valid. An exception inside the call becomes nullopt instead of escaping the thread and
    // terminating the process.
    std::thread worker([&] {
        try {
            exitCode = call();
        } catch (...) {
            exitCode.reset();  // no exit code to read
        }
    });
    worker.join();
    return exitCode;
}

void CPSDWorker::Create() {
    const auto& vd = VDiskLibrary::Get();
    const std::string path = Ansi(info_->imagePath);
    // The capacity in MB is truncated to 32 bits for the library.
    const auto sizeMB = uint32_t(info_->capacity);
    const auto exitCode = RunCall([&] {
        return vd.createDiskFile(path.c_str(), sizeMB, info_->authKey.data(), info_->keyLength);
    });
    if (!exitCode) throw CSVXException(kSvxWorkerThread, 0);
    lastResult_ = *exitCode;
    Check(lastResult_, lastResult_ == 0, kSvxWorkerThread, "Create");
}

void CPSDWorker::Mount() {
    const auto& vd = VDiskLibrary::Get();
    const std::string path = Ansi(info_->imagePath);
    const std::string label = Ansi(info_->volumeLabel);
    const auto exitCode = RunCall([&] {
        return vd.diskMount(diskIndex_, path.c_str(), info_->authKey.data(), info_->keyLength,
                            label.c_str());
    });
    // A failed thread raises kSvxMountThread, but a rejected result raises kSvxWorkerThread.
    if (!exitCode) throw CSVXException(kSvxMountThread, 0);
    lastResult_ = *exitCode;
    Check(lastResult_,
          lastResult_ == 0 || lastResult_ == VIZUV_ALREADY_MOUNTED ||
              lastResult_ == VIZUV_ALREADY_INSERTED,
          kSvxWorkerThread, "Mount");
}

void CPSDWorker::Insert() {
    const auto& vd = VDiskLibrary::Get();
    const std::string path = Ansi(info_->imagePath);
    const std::string label = Ansi(info_->volumeLabel);
    const auto exitCode = RunCall([&] {
        return vd.mediaInsert(diskIndex_, path.c_str(), info_->authKey.data(), info_->keyLength,
                              label.c_str());
    });
    if (!exitCode) throw CSVXException(kSvxWorkerThread, 0);
    lastResult_ = *exitCode;
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_ALREADY_INSERTED, kSvxMediaInsert,
          "Insert");
}

void CPSDWorker::Open() {
    lastResult_ = VDiskLibrary::Get().diskOpen(diskIndex_, 0);
    Check(lastResult_, lastResult_ == 0, kSvxDiskOpen, "Open");
}

void CPSDWorker::Show() {
    const std::string label = Ansi(info_->volumeLabel);
    lastResult_ = VDiskLibrary::Get().diskShow(diskIndex_, label.c_str(), 0);
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_ALREADY_MOUNTED, kSvxDiskShow,
          "Show");
}

int32_t CPSDWorker::Hide(bool force) {
    // Without force, a disk with no drive letter or a volume that cannot be locked is left alone
    // and 0 is returned, because CheckLockable answers 0 in both cases.
    if (!force && CheckLockable() == 0) return 0;
    lastResult_ = VDiskLibrary::Get().diskHide(diskIndex_, 0);
    // An in-use result is accepted and still returns 1.
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_IN_USE, kSvxDiskHide, "Hide");
    return 1;
}

void CPSDWorker::Close() {
    lastResult_ = VDiskLibrary::Get().diskClose(diskIndex_, 0);
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_NO_MEDIA, kSvxDiskClose, "Close");
}

void CPSDWorker::UnMount() {
    lastResult_ = VDiskLibrary::Get().diskUnMount(diskIndex_);
    // An in-use disk has its media removed instead, and MediaRemove's result replaces lastResult_;
    // its check decides whether this throws.
    if (lastResult_ == VIZUV_IN_USE) {
        MediaRemove();
        return;
    }
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_NO_MEDIA, kSvxUnmount, "UnMount");
}

void CPSDWorker::MediaRemove() {
    lastResult_ = VDiskLibrary::Get().mediaRemove(diskIndex_);
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_NO_MEDIA, kSvxMediaRemove,
          "MediaRemove");
}

uint32_t CPSDWorker::CheckLockable() {
    // Without a drive letter the library is not asked, and lastResult_ keeps its previous value.
    if (!IsDriveLetter(QueryDriveLetter())) return 0;
    uint32_t lockable = 0;
    lastResult_ = VDiskLibrary::Get().diskCheckLockable(diskIndex_, &lockable);
    Check(lastResult_, lastResult_ == 0 || lastResult_ == VIZUV_IN_USE, kSvxLockable,
          "CheckLockable");
    return lockable;
}

char16_t CPSDWorker::QueryDriveLetter() const {
    return VDiskLibrary::Get().queryDriveLetter(diskIndex_);
}

}  // namespace tarvos::drivemgr
