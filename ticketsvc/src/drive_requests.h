#pragma once
// Drive requests: user processes have the service open, close, hide and show the secure drive
// through a shared block, and the service closes the drive when the console session changes or the
// machine sleeps or wakes. When the drive library offers it, the service also serves its media
// requests (images served and taken down for other accounts) on a thread of their own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "drive_interface.h"
#include "platform/kernel_objects.h"
#include "platform/readiness.h"
#include "platform/unique_fd.h"
#include "ticket_store.h"

namespace tarvos::ticketsvc {

inline constexpr char16_t kDriveRequestBlockName[] = u"Global\\VNXSvrShareMem";
inline constexpr char16_t kDriveRequestEventName[] = u"Global\\VNXVDiskUtilEvent";
inline constexpr size_t kDriveRequestBlockSize = 2616;

// The block's fields the service reads and writes (byte offsets).
struct DriveRequestLayout {
    static constexpr size_t kCommand = 0;
    static constexpr size_t kBusy = 4;
    static constexpr size_t kResult = 8;
    static constexpr size_t kDiskIndex = 12;
    static constexpr size_t kShowParameters = 320;
    static constexpr size_t kShowParametersSize = 16;
};

enum DriveCommand : uint32_t {
    kDriveNone = 0,
    kDriveOpen = 1,
    kDriveClose = 2,
    kDriveHide = 3,
    kDriveShow = 4
};

// Setting items and the closed status written when the service closes the drive.
inline constexpr int32_t kSettingDriveLetter = 25;
inline constexpr int32_t kSettingDriveStatus = 18;
inline constexpr char16_t kDriveStatusClosed[] = u"7";

class DriveRequestService {
public:
    // Loads the drive and settings libraries from the folder, makes the request block and starts
    // the request thread. Without the libraries (or the block) the service is off: requests are
    // not served and closing the drive does nothing.
    DriveRequestService(const std::filesystem::path& libraryFolder, TickSource ticks);
    explicit DriveRequestService(const std::filesystem::path& libraryFolder);
    // Ends the request thread (between requests) and unloads the libraries.
    ~DriveRequestService();
    DriveRequestService(const DriveRequestService&) = delete;
    DriveRequestService& operator=(const DriveRequestService&) = delete;

    bool Running() const { return thread_.joinable(); }
    bool ServesMedia() const { return mediaThread_.joinable(); }
    bool InterfaceLoaded() const { return drive_ != nullptr; }

    // Closes the secure drive after a session or power event: at most once in any 5 seconds
    // (every attempt restarts the window), hiding it first when it is open and shown, then removing
    // the media and recording the drive as closed. False when it did nothing or failed.
    bool CloseSecureDrive();

private:
    void Serve();
    void CarryOut(std::byte* block);
    void StartMediaRequests();

    TickSource ticks_;
    std::unique_ptr<DriveInterface> drive_;
    std::optional<platform::Section> block_;
    std::optional<platform::SectionView> view_;
    std::optional<platform::Event> requestEvent_;
    std::optional<platform::Event> stopEvent_;
    std::thread thread_;
    platform::UniqueFd mediaListener_;
    std::optional<platform::WakeSignal> mediaStop_;  // set: the media thread ends
    std::thread mediaThread_;
    std::mutex closeLock_;
    uint32_t lastCloseAttempt_ = 0;
};

}  // namespace tarvos::ticketsvc
