/*
 * Posts a drive command to the ticket service through a shared block and an event, then polls the
 * block until the service answers. A named mutex that every account may open lets one poster at a
 * time write the block. The disk number and, for showing, the label go in before the command and
 * busy words, and the event is set last, so the whole request is in place before the service is
 * woken. The request counts as answered once both the busy and the command words read zero, and
 * the result word is then returned.
 */
#include "drive_request_client.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "disk_error.h"
#include "platform/kernel_objects.h"
#include "platform/win_error.h"

namespace tarvos::vdisk {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kBlockName[] = u"Global\\VNXSvrShareMem";
constexpr char16_t kEventName[] = u"Global\\VNXVDiskUtilEvent";
// Serialises the requests of every process: the block holds one at a time.
constexpr char16_t kPostLockName[] = u"Global\\VNXVDiskUtilRequestLock";
constexpr size_t kBlockSize = 2616;
constexpr size_t kCommandOffset = 0;
constexpr size_t kBusyOffset = 4;
constexpr size_t kResultOffset = 8;
constexpr size_t kDiskOffset = 12;
constexpr size_t kShowParametersOffset = 320;
constexpr size_t kShowParametersSize = 16;
// Showing runs a file system check and a mount; a minute is ample.
constexpr auto kAnswerTimeout = 60s;
constexpr uint32_t kLockTimeoutMs = 60'000;

// Gives atomic access to a 32-bit word of a block shared with another process; every offset used
// here is a multiple of four.
std::atomic_ref<uint32_t> Word(std::byte* block, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset));
}

}  // namespace

uint32_t PostDriveRequest(DriveCommand command, int disk, const char* showLabel) {
    std::optional<platform::Section> section;
    std::optional<platform::Event> event;
    try {
        section.emplace(platform::Section::Open(kBlockName));
        event.emplace(platform::Event::Open(kEventName));
    } catch (const platform::SystemError&) {
        throw DiskError(kErrorServiceNotActive, "the ticket service takes no drive requests");
    }
    // A smaller block would be written past its end by the offsets below.
    if (section->Size() < kBlockSize) {
        throw DiskError(kErrorServiceNotActive, "the drive request block is too small");
    }
    platform::Mutex postLock =
        platform::Mutex::Create(kPostLockName, false, platform::ObjectSharing::kEveryAccount);
    // Only a time-out is turned into a failure here.
    if (platform::WaitOne(postLock, kLockTimeoutMs).status == platform::WaitStatus::kTimeout) {
        throw DiskError(kErrorTimeout, "another drive request does not finish");
    }
    const platform::MutexHold held(postLock);
    const platform::SectionView view = section->Map();
    std::byte* block = view.data();

    Word(block, kDiskOffset).store(uint32_t(disk));
    if (command == DriveCommand::kShow) {
        // The label is cut to at most 15 bytes, so the 16-byte field always ends in a zero; a null
        // label sends all zeros.
        std::byte parameters[kShowParametersSize] = {};
        if (showLabel != nullptr) {
            std::memcpy(parameters, showLabel, strnlen(showLabel, kShowParametersSize - 1));
        }
        std::memcpy(block + kShowParametersOffset, parameters, sizeof parameters);
    }
    Word(block, kCommandOffset).store(uint32_t(command));
    Word(block, kBusyOffset).store(1);
    event->Set();

    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    // Polls every 5 ms for up to a minute; the block is left as it stands when the time runs out.
    while (Word(block, kBusyOffset).load() != 0 || Word(block, kCommandOffset).load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw DiskError(kErrorTimeout, "the ticket service did not answer the drive request");
        }
        std::this_thread::sleep_for(5ms);
    }
    // The result word is read only after both words have cleared.
    return Word(block, kResultOffset).load();
}

}  // namespace tarvos::vdisk
