/*
 * Serves drive requests that user processes post into a shared block. The constructor loads the
 * libraries, creates the block and the named request event, then runs Serve on its own thread.
 * Serve waits on the stop and request events, carries out the block's command through the drive
 * library, sets the block back to idle and resets the event; on idle timeouts it restores the
 * block's and event's files. The destructor joins the media thread, then the request thread,
 * before the libraries unload. CloseSecureDrive runs on callers' threads, rate-limited by a
 * lock-guarded tick stamp.
 */
#include "drive_requests.h"

#include <cstring>

#include "platform/tick_count.h"
#include "platform/win_error.h"

namespace tarvos::ticketsvc {
namespace {

// How often the block's files are looked at between requests.
constexpr uint32_t kMendIntervalMs = 1000;

// memcpy reads a word at any byte offset without alignment or aliasing concerns.
uint32_t ReadWord(const std::byte* block, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void WriteWord(std::byte* block, size_t offset, uint32_t value) {
    std::memcpy(block + offset, &value, sizeof value);
}

// ASCII letters only; any other character, zero included, counts as no drive letter.
bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

DriveRequestService::DriveRequestService(const std::filesystem::path& libraryFolder)
    : DriveRequestService(libraryFolder, &platform::GetTickCount) {}

DriveRequestService::DriveRequestService(const std::filesystem::path& libraryFolder,
                                         TickSource ticks)
    : ticks_(std::move(ticks)) {
    // Without the libraries nothing else is made: no thread starts and CloseSecureDrive returns
    // false.
    drive_ = DriveInterface::Load(libraryFolder);
    if (!drive_) return;
    try {
        // Every account's drive library posts its requests here.
        block_.emplace(platform::Section::Create(kDriveRequestBlockName, kDriveRequestBlockSize,
                                                 platform::ObjectSharing::kEveryAccount));
        view_.emplace(block_->Map());
        std::byte* block = view_->data();
        std::memset(block, 0, kDriveRequestBlockSize);
        // The block starts zeroed except the busy word, which Serve clears only after finishing a
        // request.
        WriteWord(block, DriveRequestLayout::kBusy, 1);
        requestEvent_.emplace(platform::Event::Create(kDriveRequestEventName,
                                                      platform::EventReset::kManual, true,
                                                      platform::ObjectSharing::kEveryAccount));
        // The event is created signaled and reset at once, so Serve's first wait wakes only for a
        // posted request or a stop.
        requestEvent_->Reset();
        stopEvent_.emplace(platform::Event::Create(u"", platform::EventReset::kManual, false));
    } catch (const platform::SystemError&) {
        // Without the block there are no drive requests; closing on events still works.
        requestEvent_.reset();
        view_.reset();
        block_.reset();
        return;
    }
    // Started only once every object Serve dereferences exists.
    thread_ = std::thread([this] { Serve(); });
    StartMediaRequests();
}

void DriveRequestService::StartMediaRequests() {
    if (drive_->listenForMediaRequests == nullptr || drive_->serveMediaRequests == nullptr) return;
    int listener = -1;
    // A nonzero return means no listener, and ServesMedia() stays false.
    if (drive_->listenForMediaRequests(&listener) != 0) return;
    // Owned from here, so the descriptor is closed even if no thread starts.
    mediaListener_ = platform::UniqueFd(listener);
    try {
        mediaStop_.emplace();
    } catch (const platform::SystemError&) {
        return;
    }
    // Requests are taken from here on; the thread answers them.
    mediaThread_ = std::thread(
        [this] { drive_->serveMediaRequests(mediaListener_.get(), mediaStop_->descriptor()); });
}

// Each thread is woken by its own signal and joined before the members, the libraries among them,
// are destroyed; destroying a joinable std::thread would end the program.
DriveRequestService::~DriveRequestService() {
    if (mediaThread_.joinable()) {
        mediaStop_->Set();
        mediaThread_.join();
    }
    if (thread_.joinable()) {
        stopEvent_->Set();
        thread_.join();
    }
}

void DriveRequestService::Serve() {
    std::byte* block = view_->data();
    try {
        for (;;) {
            // Index 0 is the stop event and 1 the request event; the wait also returns after a
            // second with no signal.
            const auto woken = platform::WaitAny({&*stopEvent_, &*requestEvent_}, kMendIntervalMs);
            if (woken.status == platform::WaitStatus::kTimeout) {
                // Every account can write the block and the event, and so cut their files short;
                // the drive libraries refuse a cut file, so it is put back.
                block_->Mend();
                requestEvent_->Mend();
                continue;
            }
            // Any other status, such as a failed wait, ends the thread just as a stop does.
            if (woken.status != platform::WaitStatus::kSignaled || woken.index == 0) break;
            CarryOut(block);
            // CarryOut has already written the result, so once the busy word reads zero the result
            // in the block is complete.
            WriteWord(block, DriveRequestLayout::kCommand, kDriveNone);
            WriteWord(block, DriveRequestLayout::kBusy, 0);
            requestEvent_->Reset();
        }
    } catch (...) {
        // Sets the block to idle before the thread ends, so it does not stay marked busy.
        WriteWord(block, DriveRequestLayout::kCommand, kDriveNone);
        WriteWord(block, DriveRequestLayout::kBusy, 0);
        try {
            requestEvent_->Reset();
        } catch (...) {
        }
    }
}

void DriveRequestService::CarryOut(std::byte* block) {
    const auto disk = int32_t(ReadWord(block, DriveRequestLayout::kDiskIndex));
    uint32_t result = 0;
    switch (ReadWord(block, DriveRequestLayout::kCommand)) {
        case kDriveOpen:
            result = drive_->diskOpen(disk, 1);
            break;
        case kDriveClose:
            result = drive_->diskClose(disk, 1);
            break;
        case kDriveHide:
            result = drive_->diskHide(disk, 1);
            break;
        case kDriveShow: {
            // The requester may rewrite the block meanwhile; the call gets its own copy.
            std::byte parameters[DriveRequestLayout::kShowParametersSize];
            std::memcpy(parameters, block + DriveRequestLayout::kShowParameters, sizeof parameters);
            result = drive_->diskShow(disk, parameters, 1);
            break;
        }
        default:
            // An unknown command writes no result; Serve still sets the block back to idle.
            return;
    }
    WriteWord(block, DriveRequestLayout::kResult, result);
}

bool DriveRequestService::CloseSecureDrive() {
    if (!drive_) return false;
    {
        const std::lock_guard lock(closeLock_);
        const uint32_t now = ticks_();
        // Unsigned subtraction keeps the gap right across tick wraparound. Integer division makes
        // 4999 ms count as 4 s and be refused, so at least 5000 ms must pass: last 1000 and now
        // 6000 proceeds.
        const uint32_t elapsedSeconds = (now - lastCloseAttempt_) / 1000u;
        // Stamped even when refused, so repeated attempts keep pushing the window out.
        lastCloseAttempt_ = now;
        if (elapsedSeconds <= 4) return false;
    }
    uint32_t isOpen = 0;
    // Drive 0 is hidden only when it reports open and has a letter; a failed check skips hiding
    // but removal is still tried.
    if (drive_->diskCheckIsOpen(0, &isOpen) == 0 && isOpen == 1 &&
        IsLetter(drive_->queryDriveLetter(0))) {
        drive_->diskHide(0, 1);
    }
    // The settings are written only after the media has been removed.
    if (drive_->mediaRemove(0) != 0) return false;
    drive_->writeIniFile(kSettingDriveLetter, u"");
    drive_->writeIniFile(kSettingDriveStatus, kDriveStatusClosed);
    return true;
}

}  // namespace tarvos::ticketsvc
