#include "drive_requests.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/kernel_objects.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "testing/temp_machine_root.h"
#include "vdiskutil/status.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::ticketsvc::DriveRequestLayout;
using tarvos::ticketsvc::DriveRequestService;

const fs::path kFakeProduct = FAKE_PRODUCT_DIR;
const fs::path kProduct = TARVOS_PRODUCT_DIR;

// The recording stand-in loaded under one of the service's file names.
class Fake {
public:
    explicit Fake(const char* file)
        : module_(::dlopen((kFakeProduct / file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Fake() {
        if (module_ != nullptr) ::dlclose(module_);
    }
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    void Set(uint32_t isOpen, char16_t letter, uint32_t mediaRemoveResult, uint32_t stepResult) {
        using SetFn = void(uint32_t, char16_t, uint32_t, uint32_t);
        reinterpret_cast<SetFn*>(::dlsym(module_, "FakeDrive_Set"))(isOpen, letter,
                                                                    mediaRemoveResult, stepResult);
    }
    std::string TakeCalls() {
        using TakeFn = size_t(char*, size_t);
        char buffer[4096];
        const size_t n = reinterpret_cast<TakeFn*>(::dlsym(module_, "FakeDrive_TakeCalls"))(
            buffer, sizeof buffer);
        return std::string(buffer, n);
    }

private:
    void* module_;
};

// A user process's side of the request block: write the request, set the event, wait until the
// service has cleared the busy and command words, read the result.
uint32_t Request(uint32_t command, uint32_t disk, const char* showLabel = nullptr) {
    p::Section block = p::Section::Open(tarvos::ticketsvc::kDriveRequestBlockName);
    p::SectionView view = block.Map();
    std::byte* data = view.data();
    const auto word = [&](size_t offset) {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data + offset));
    };
    word(DriveRequestLayout::kDiskIndex).store(disk);
    if (showLabel != nullptr) {
        std::memset(data + DriveRequestLayout::kShowParameters, 0, 16);
        std::memcpy(data + DriveRequestLayout::kShowParameters, showLabel, std::strlen(showLabel));
    }
    word(DriveRequestLayout::kBusy).store(1);
    word(DriveRequestLayout::kCommand).store(command);
    p::Event::Open(tarvos::ticketsvc::kDriveRequestEventName).Set();
    for (int i = 0; i < 5000; ++i) {
        if (word(DriveRequestLayout::kBusy).load() == 0 &&
            word(DriveRequestLayout::kCommand).load() == 0) {
            return word(DriveRequestLayout::kResult).load();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the service did not carry out command " << command;
    return 0xFFFFFFFF;
}

class DriveRequestsTest : public ::testing::Test {
protected:
    tarvos::testing::TempMachineRoot root_;
    Fake drive_{"VDiskUtil.dll"};
    Fake settings_{"HostEnv.dll"};
    uint32_t now_ = 1'000'000;
};

TEST_F(DriveRequestsTest, EachCommandCallsTheDriveInterfaceAndReportsItsResult) {
    DriveRequestService service(kFakeProduct, [this] { return now_; });
    ASSERT_TRUE(service.Running());
    {
        p::Section block = p::Section::Open(tarvos::ticketsvc::kDriveRequestBlockName);
        EXPECT_EQ(block.Size(), 2616u);
        uint32_t busy = 0;
        std::memcpy(&busy, block.Map().data() + DriveRequestLayout::kBusy, 4);
        EXPECT_EQ(busy, 1u);
    }
    drive_.Set(0, 0, 0, VIZUV_ALREADY_MOUNTED);
    EXPECT_EQ(Request(1, 0), VIZUV_ALREADY_MOUNTED);
    EXPECT_EQ(drive_.TakeCalls(), "open 0 1\n");
    drive_.Set(0, 0, 0, VIZUV_NO_MEDIA);
    EXPECT_EQ(Request(2, 1), VIZUV_NO_MEDIA);
    EXPECT_EQ(drive_.TakeCalls(), "close 1 1\n");
    drive_.Set(0, 0, 0, 0);
    EXPECT_EQ(Request(3, 0), 0u);
    EXPECT_EQ(drive_.TakeCalls(), "hide 0 1\n");
    EXPECT_EQ(Request(4, 0, "TrvLabel"), 0u);
    EXPECT_EQ(drive_.TakeCalls(), "show 0 TrvLabel 1\n");
    // An unknown command is cleared without a call.
    Request(9, 0);
    EXPECT_EQ(drive_.TakeCalls(), "");
}

TEST_F(DriveRequestsTest, ClosingOnEventsHidesRemovesAndRecordsTheClosedDrive) {
    DriveRequestService service(kFakeProduct, [this] { return now_; });
    drive_.TakeCalls();
    drive_.Set(1, u'E', 0, 0);
    EXPECT_TRUE(service.CloseSecureDrive());
    EXPECT_EQ(drive_.TakeCalls(), "check 0\nletter 0\nhide 0 1\nremove 0\n");
    EXPECT_EQ(settings_.TakeCalls(), "setting 25 ''\nsetting 18 '7'\n");

    // A closed drive is not hidden; a failing media removal leaves the settings alone.
    now_ += 10'000;
    drive_.Set(0, 0, VIZUV_IN_USE, 0);
    EXPECT_FALSE(service.CloseSecureDrive());
    EXPECT_EQ(drive_.TakeCalls(), "check 0\nremove 0\n");
    EXPECT_EQ(settings_.TakeCalls(), "");
}

TEST_F(DriveRequestsTest, ABurstOfEventsClosesTheDriveOnce) {
    DriveRequestService service(kFakeProduct, [this] { return now_; });
    drive_.TakeCalls();
    EXPECT_TRUE(service.CloseSecureDrive());
    // 3 s later: skipped; 3 s after that: skipped too, every attempt restarts the window.
    now_ += 3000;
    EXPECT_FALSE(service.CloseSecureDrive());
    now_ += 3000;
    EXPECT_FALSE(service.CloseSecureDrive());
    now_ += 4999;
    EXPECT_FALSE(service.CloseSecureDrive());
    now_ += 5000;
    EXPECT_TRUE(service.CloseSecureDrive());
    EXPECT_EQ(drive_.TakeCalls(), "check 0\nremove 0\ncheck 0\nremove 0\n");
}

TEST_F(DriveRequestsTest, WithoutTheLibrariesThereAreNoRequestsAndNoClosing) {
    const fs::path empty = root_.root() / "no-libraries";
    fs::create_directories(empty);
    DriveRequestService service(empty, [this] { return now_; });
    EXPECT_FALSE(service.Running());
    EXPECT_FALSE(service.CloseSecureDrive());
    EXPECT_THROW(p::Section::Open(tarvos::ticketsvc::kDriveRequestBlockName), p::SystemError);
}

// The product's own HostEnv.dll (and everything else of the product folder) beside the recording
// drive library, in a folder of the test's.
fs::path FolderWithTheRealHostEnv(const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(kProduct)) {
        if (entry.path().filename() == "VDiskUtil.dll") continue;
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    }
    fs::create_symlink(kFakeProduct / "VDiskUtil.dll", folder / "VDiskUtil.dll");
    return folder;
}

// A settings item as the real HostEnv.dll reads it.
std::u16string ReadSetting(void* hostEnv, int32_t item) {
    using ReadFn = int32_t(int32_t, char16_t*, uint32_t*);
    auto* read = reinterpret_cast<ReadFn*>(::dlsym(hostEnv, "HT_ReadINIFileW"));
    if (read == nullptr) return u"<no HT_ReadINIFileW>";
    char16_t buffer[64] = {};
    uint32_t bytes = sizeof buffer;
    if (read(item, buffer, &bytes) != 0) return u"<unreadable>";
    return buffer;
}

TEST_F(DriveRequestsTest, ClosingRecordsTheClosedDriveThroughTheRealSettingsLibrary) {
    const fs::path folder = FolderWithTheRealHostEnv(root_.root() / "product");
    DriveRequestService service(folder, [this] { return now_; });
    ASSERT_TRUE(service.InterfaceLoaded());
    // The service loaded this very module; the test reads through it what the service wrote.
    const std::unique_ptr<void, int (*)(void*)> module(
        ::dlopen((folder / "HostEnv.dll").c_str(), RTLD_NOW | RTLD_LOCAL), ::dlclose);
    ASSERT_NE(module, nullptr) << ::dlerror();
    void* hostEnv = module.get();
    using WriteFn = int32_t(int32_t, const char16_t*);
    auto* write = reinterpret_cast<WriteFn*>(::dlsym(hostEnv, "HT_WriteINIFileW"));
    ASSERT_NE(write, nullptr);
    // The machine suite key the installer leaves, and an open drive E: as the settings had it.
    p::registry::Key suite;
    ASSERT_EQ(p::registry::Key::Create(p::registry::Root::kLocalMachine, u"Software\\Qarnco Tarvos",
                                       p::registry::kAllAccess, suite),
              0u);
    ASSERT_EQ(write(tarvos::ticketsvc::kSettingDriveLetter, u"E"), 0);
    ASSERT_EQ(write(tarvos::ticketsvc::kSettingDriveStatus, u"1"), 0);
    ASSERT_EQ(ReadSetting(hostEnv, tarvos::ticketsvc::kSettingDriveLetter), u"E");

    drive_.TakeCalls();
    drive_.Set(1, u'E', 0, 0);
    EXPECT_TRUE(service.CloseSecureDrive());
    EXPECT_EQ(drive_.TakeCalls(), "check 0\nletter 0\nhide 0 1\nremove 0\n");
    EXPECT_EQ(ReadSetting(hostEnv, tarvos::ticketsvc::kSettingDriveLetter), u"");
    EXPECT_EQ(ReadSetting(hostEnv, tarvos::ticketsvc::kSettingDriveStatus),
              tarvos::ticketsvc::kDriveStatusClosed);
    EXPECT_EQ(settings_.TakeCalls(), "") << "the stand-in took no part";
}

// Every account can write the block's and the event's files, and so cut them short. The request
// thread runs on through a request in a cut block, and the files are soon back for the next one.
TEST_F(DriveRequestsTest, ARequestBlockCutShortIsPutBackAndServedOn) {
    DriveRequestService service(kFakeProduct, [this] { return now_; });
    p::Event request = p::Event::Open(tarvos::ticketsvc::kDriveRequestEventName);
    for (const auto& entry : fs::directory_iterator(root_.root() / "objects" / "Global")) {
        ASSERT_EQ(::truncate(entry.path().c_str(), 0), 0) << entry.path();
    }
    request.Set();
    bool back = false;
    for (int i = 0; i < 500 && !back; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            back = p::Section::Open(tarvos::ticketsvc::kDriveRequestBlockName).Size() ==
                   tarvos::ticketsvc::kDriveRequestBlockSize;
        } catch (const p::SystemError&) {
        }
    }
    ASSERT_TRUE(back) << "the block was not put back";
    // The attack's own wake-up is a request like any other: the protocol has one requester at a
    // time, so the next one waits until the service has answered it and reset the event.
    bool answered = false;
    for (int i = 0; i < 500 && !answered; ++i) {
        answered = p::WaitOne(request, 0).status == p::WaitStatus::kTimeout;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answered) << "the request in the cut block was not answered";
    drive_.TakeCalls();
    drive_.Set(0, 0, 0, 0);
    EXPECT_EQ(Request(3, 0), 0u);
    EXPECT_EQ(drive_.TakeCalls(), "hide 0 1\n");
}

// The threads of this process.
size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST_F(DriveRequestsTest, StoppingEndsTheThreadBetweenRequests) {
    const size_t before = ThreadCount();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        {
            DriveRequestService service(kFakeProduct, [this] { return now_; });
            EXPECT_TRUE(service.Running());
            EXPECT_EQ(ThreadCount(), before + 1 + (service.ServesMedia() ? 1 : 0));
            // A request just before the stop is carried out in full.
            drive_.TakeCalls();
            drive_.Set(0, 0, 0, 7014);
            EXPECT_EQ(Request(1, 0), 7014u);
            EXPECT_EQ(drive_.TakeCalls(), "open 0 1\n");
        }
        // The stop has joined the request thread: none of the service's threads is left.
        EXPECT_EQ(ThreadCount(), before);
    }
}

}  // namespace
