/*
 * Builds the doubles DriveUi's tests run against. RecordedCoffer's CofferCalls callbacks append
 * each call, with its arguments, to calls and answer from the result fields. They read those
 * fields at call time through the captured this, so a test may change answers after handing the
 * calls out. Knows fills the setting that a successful properties call copies out. DriveUiTest
 * plants images and owner files at the host paths of Windows data folders.
 */
#include "driveui_fixture.h"

#include <fstream>

#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/temp_machine_root.h"

namespace tarvos::driveui_tests {

namespace fs = std::filesystem;

driveui::CofferCalls RecordedCoffer::Calls() {
    driveui::CofferCalls out;
    out.properties = [this](PSDSetting* result) {
        calls.push_back("properties");
        // The setting is copied out only on success, so a failing properties answer leaves the
        // caller's struct as it was.
        if (propertiesResult == 0) *result = setting;
        return propertiesResult;
    };
    out.open = [this](const char16_t* image) {
        calls.push_back("open " + Narrow(image));
        return openResult;
    };
    out.close = [this] {
        calls.push_back("close");
        return closeResult;
    };
    out.openOrClose = [this](const char16_t* image) {
        calls.push_back("openOrClose " + Narrow(image));
        return openOrCloseResult;
    };
    out.checkable = [this](int32_t disk) {
        calls.push_back("checkable " + std::to_string(disk));
        return checkableResult;
    };
    out.init = [this](const char16_t* image, int32_t capacity, int32_t mode) {
        calls.push_back("init " + Narrow(image) + " " + std::to_string(capacity) + " " +
                        std::to_string(mode));
        // An image file appears only when init succeeds, which lets tests tell a failed creation
        // by the file's absence.
        if (initResult == 0) {
            std::ofstream(platform::ToHostPath(image)) << "image";
        }
        return initResult;
    };
    out.change = [this](int32_t capacity, const char16_t* image) {
        calls.push_back("change " + std::to_string(capacity) + " " + Narrow(image));
        return changeResult;
    };
    return out;
}

void RecordedCoffer::Knows(std::u16string_view imagePath, uint32_t capacity, char16_t openLetter,
                           uint32_t used) {
    // Knowing an image implies a successful properties answer; the whole setting is reset so
    // fields from an earlier Knows do not carry over.
    propertiesResult = 0;
    setting = PSDSetting{};
    setting.capacity = capacity;
    setting.used = used;
    setting.free = capacity - used;
    // No letter means closed: openLetter 0 gives closed 1, while u'K' gives closed 0 and
    // driveLetter K.
    setting.closed = openLetter == 0 ? 1 : 0;
    setting.driveLetter = openLetter;
    std::copy(imagePath.begin(), imagePath.end(), setting.imagePath);
}

DriveUiTest::DriveUiTest() = default;

std::u16string DriveUiTest::DataFolder(char16_t letter) {
    if (letter == u'C') return u"C:\\ProgramData\\Qarnco\\Vinterra\\Data";
    return std::u16string(1, letter) + u":\\Vinterra\\Data";
}

std::u16string DriveUiTest::PlantImage(char16_t letter, std::u16string_view sid, uint64_t sizeMB,
                                       const std::u16string* owner) {
    const std::u16string folder = DataFolder(letter) + u"\\{" + std::u16string(sid) + u"}";
    const fs::path host = platform::ToHostPath(folder);
    fs::create_directories(host);
    const fs::path image = host / "Vinterra.vmdf";
    std::ofstream(image).close();
    // Size is in whole MB: 120 becomes 125829120 bytes.
    fs::resize_file(image, sizeMB * 1024 * 1024);
    if (owner != nullptr) {
        std::string bytes;
        // The owner name is written as UTF-16 little-endian with no terminator: "ann" becomes the
        // six bytes a,0,n,0,n,0.
        for (char16_t c : *owner) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        testing::WriteFileBytes(host / "Coffer.dat", bytes);
    }
    return folder + u"\\Vinterra.vmdf";
}

std::u16string DriveUiTest::CurrentSid() {
    return platform::Utf8ToWide(platform::CurrentAccount().sid);
}

std::u16string DriveUiTest::StrangerSid() {
    return platform::Utf8ToWide(platform::MachineSidPrefix() + "-987654");
}

driveui::MessageShower DriveUiTest::Shower() {
    // Keeps only the key; every message is answered 6 whatever its other arguments.
    return [this](long, std::u16string_view key, uint32_t) {
        shown.emplace_back(key);
        return 6;  // IDYES
    };
}

}  // namespace tarvos::driveui_tests
