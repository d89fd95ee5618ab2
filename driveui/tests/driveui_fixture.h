#pragma once
// A machine for DriveUi's tests: DriveMgr's test machine (product installed, stored password,
// drives C: and D:, the recording stand-in of the disk library) and Coffer images planted where
// the file manager looks for them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "drivemgr_fixture.h"
#include "psd_file_manager.h"

namespace tarvos::driveui_tests {

using drivemgr_tests::Narrow;

// DriveMgr's calls as a test sets their answers, each call recorded by name and argument.
struct RecordedCoffer {
    PSDSetting setting{};
    int32_t propertiesResult = 1;  // no Coffer
    int32_t openResult = 2;
    int32_t closeResult = 1;
    int32_t openOrCloseResult = 2;
    int32_t checkableResult = 1;
    int32_t initResult = 0;
    int32_t changeResult = 0;
    std::vector<std::string> calls;

    // Calls that answer from this record (which must outlive the manager); init writes an image.
    driveui::CofferCalls Calls();
    // The properties of an image DriveMgr knows, open on a drive letter or closed.
    void Knows(std::u16string_view imagePath, uint32_t capacity, char16_t openLetter = 0,
               uint32_t used = 0);
};

class DriveUiTest : public drivemgr_tests::DriveMgrTest {
public:
    DriveUiTest();

    // C:\ProgramData\Qarnco\Vinterra\Data or <letter>:\Vinterra\Data.
    static std::u16string DataFolder(char16_t letter);
    // An image of sizeMB (sparse) in {sid} of the data folder, with an owner file when owner is
    // given; its Windows path.
    static std::u16string PlantImage(char16_t letter, std::u16string_view sid, uint64_t sizeMB,
                                     const std::u16string* owner = nullptr);
    static std::u16string CurrentSid();
    // A SID of this machine's authority that no account has.
    static std::u16string StrangerSid();
    // Messages shown, by key.
    driveui::MessageShower Shower();
    std::vector<std::u16string> shown;
};

}  // namespace tarvos::driveui_tests
