// Opening and closing through the operations (the password asked by a stand-in), the Coffer
// shown in the desktop's file manager, and the exports that ask DriveMgr afresh.

#include "operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driveui/driveui.h"
#include "driveui_fixture.h"
#include "platform/process.h"
#include "platform/win_path.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"

namespace tarvos::driveui_tests {
namespace {

namespace fs = std::filesystem;
using driveui::CPSDFileManager;

// Each test starts from an image planted on C: for the current account, which the recorded Coffer
// knows with no drive letter given. Cases below then set the letter they need.
class OperationsTest : public DriveUiTest {
protected:
    OperationsTest() {
        // The image path is kept so that the recorded "open <path>" call can be matched by name.
        mine = PlantImage(u'C', CurrentSid(), 120);
        coffer.Knows(mine, 100);
    }
    // The authenticator counts every time it is asked, in asked, and always answers the fixed
    // code. Tests can then check both whether a password was asked and how the answer was handled.
    driveui::Authenticator Password(int32_t answer) {
        return [this, answer](long) {
            ++asked;
            return answer;
        };
    }
    RecordedCoffer coffer;
    std::u16string mine;
    int asked = 0;
};

TEST_F(OperationsTest, OpeningAsksThePasswordOnlyForAClosedCoffer) {
    // A zero openLetter is a closed Coffer and a letter is one open at that drive. password is the
    // authenticator's answer and openResult is DriveMgr's answer to open. The last three fields
    // are expected: 2 from open ends in DU_OK, 65535 in DU_FAILED, and any password answer other
    // than DU_OK stops before open.
    struct Case {
        const char* what;
        char16_t openLetter;
        int32_t password;
        int32_t openResult;
        int32_t result;
        int asked;
        bool openCalled;
    } cases[] = {
        {"closed, accepted", 0, DU_OK, 2, DU_OK, 1, true},
        {"closed, refused", 0, DU_NOT_AUTHENTICATED, 2, DU_NOT_AUTHENTICATED, 1, false},
        {"no authentication shell", 0, DU_FAILED, 2, DU_FAILED, 1, false},
        {"closed, DriveMgr fails", 0, DU_OK, 65535, DU_FAILED, 1, true},
        {"open already", u'K', DU_OK, 2, DU_OK, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The letter, the open answer, the call record and the ask count are all reset per case,
        // so each case's counts reflect only that case.
        coffer.Knows(mine, 100, c.openLetter);
        coffer.openResult = c.openResult;
        coffer.calls.clear();
        asked = 0;
        // The manager is built after the case's state is set, so InitImpl sees this case's Coffer.
        CPSDFileManager manager(coffer.Calls(), Shower());
        ASSERT_EQ(manager.InitImpl(false, 0), 0);
        EXPECT_EQ(driveui::PSDOpenOperation(&manager, 0, Password(c.password)), c.result);
        EXPECT_EQ(asked, c.asked);
        // Exactly one open call is expected when the password was accepted. None is expected after
        // a refusal, a failed authentication or an already open Coffer.
        EXPECT_EQ(std::count(coffer.calls.begin(), coffer.calls.end(), "open " + Narrow(mine)),
                  c.openCalled ? 1 : 0);
    }
}

TEST_F(OperationsTest, WithoutACofferNothingIsAskedAndTheUserIsTold) {
    // Emptying the C: data folder leaves no image to find. Open and close then both answer
    // DU_NO_COFFER without asking a password, and the not-found message is shown once for each
    // operation.
    fs::remove_all(Host(DataFolder(u'C')));
    fs::create_directories(Host(DataFolder(u'C')));
    CPSDFileManager manager(coffer.Calls(), Shower());
    ASSERT_EQ(manager.InitImpl(false, 0), 0);
    EXPECT_EQ(driveui::PSDOpenOperation(&manager, 0, Password(DU_OK)), DU_NO_COFFER);
    EXPECT_EQ(driveui::PSDCloseOperation(&manager, 0), DU_NO_COFFER);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"PSDMSG_CANTFINDPSD", u"PSDMSG_CANTFINDPSD"}));
    // A null manager also answers DU_NO_COFFER.
    EXPECT_EQ(driveui::PSDOpenOperation(nullptr, 0, Password(DU_OK)), DU_NO_COFFER);
}

TEST_F(OperationsTest, ClosingAsksOnlyWhenTheCofferCannotBeLocked) {
    // lockable is DriveMgr's answer to whether the Coffer can be locked, answer is what the shown
    // question returns, and closeResult is DriveMgr's answer to close. Only an unlockable Coffer
    // asks Cons_PSD_Open. The yes answer 6 goes on to close, while 7 ends in DU_NOT_AUTHENTICATED
    // with no close call.
    struct Case {
        const char* what;
        char16_t openLetter;
        int32_t lockable;
        int answer;
        int32_t closeResult;
        int32_t result;
        bool asked;
        bool closed;
    } cases[] = {
        {"lockable", u'K', 1, 0, 1, DU_OK, false, true},
        {"in use, yes", u'K', 0, 6, 1, DU_OK, true, true},
        {"in use, no", u'K', 0, 7, 1, DU_NOT_AUTHENTICATED, true, false},
        {"close fails", u'K', 1, 0, 0, DU_FAILED, false, true},
        {"closed already", 0, 1, 0, 1, DU_OK, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        coffer.Knows(mine, 100, c.openLetter);
        coffer.checkableResult = c.lockable;
        coffer.closeResult = c.closeResult;
        coffer.calls.clear();
        std::vector<std::u16string> asks;
        // This message shower records each key it is asked to show and answers the case's answer.
        CPSDFileManager manager(coffer.Calls(), [&](long, std::u16string_view key, uint32_t) {
            asks.emplace_back(key);
            return c.answer;
        });
        ASSERT_EQ(manager.InitImpl(false, 0), 0);
        EXPECT_EQ(driveui::PSDCloseOperation(&manager, 0), c.result);
        EXPECT_EQ(asks, c.asked ? std::vector<std::u16string>{u"Cons_PSD_Open"}
                                : std::vector<std::u16string>{});
        // A close that DriveMgr answers 0 is still called once but ends in DU_FAILED. A closed
        // Coffer is never closed again and answers DU_OK.
        EXPECT_EQ(std::count(coffer.calls.begin(), coffer.calls.end(), "close"), c.closed ? 1 : 0);
    }
}

// The desktop's tools as recording stand-ins first on PATH.
class FileManagerShowTest : public DriveUiTest {
protected:
    // The PATH prefix puts bin ahead of the rest of PATH, so the scripts written by Tool are found
    // before any installed tool of the same name.
    FileManagerShowTest() {
        bin = machine().root() / "bin";
        record = machine().root() / "record";
        path.emplace(bin.string());
    }
    // The script appends its own name and arguments as one line to the record file, then exits
    // with exitCode, so tests can see which tool ran and make it fail.
    void Tool(const char* name, int exitCode) {
        testing::WriteShellScript(bin / name, std::string("echo \"") + name + " $*\" >> '" +
                                                  record.string() + "'\nexit " +
                                                  std::to_string(exitCode) + "\n");
    }
    // Empty when no tool has run since the record was last removed.
    std::string Recorded() const {
        return fs::exists(record) ? testing::ReadFileBytes(record) : std::string();
    }
    fs::path bin, record;
    std::optional<testing::PathPrefix> path;
};

TEST_F(FileManagerShowTest, TheFileManagerIsAskedOnTheSessionBusElseTheOpener) {
    // The comma and the space in the folder name check the URI escaping: "," becomes %2C and " "
    // becomes %20.
    const fs::path folder = machine().root() / "a,b c";
    const testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    Tool("dbus-send", 0);
    Tool("xdg-open", 0);
    EXPECT_TRUE(platform::ShowFoldersInFileManager({folder}));
    const std::string uri = "file://" + (machine().root()).string() + "/a%2Cb%20c";
    EXPECT_EQ(Recorded(),
              "dbus-send --session --print-reply --reply-timeout=5000 "
              "--dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 "
              "org.freedesktop.FileManager1.ShowFolders array:string:" +
                  uri + " string:\n");
    // The record is removed between steps so each check sees only that step's calls. A failing
    // dbus-send leads to xdg-open with the plain path, and a failing xdg-open as well makes the
    // call answer false.
    fs::remove(record);
    Tool("dbus-send", 1);
    EXPECT_TRUE(platform::ShowFoldersInFileManager({folder}));
    EXPECT_NE(Recorded().find("xdg-open " + folder.string() + "\n"), std::string::npos);
    fs::remove(record);
    Tool("xdg-open", 3);
    EXPECT_FALSE(platform::ShowFoldersInFileManager({folder}));
}

TEST_F(FileManagerShowTest, AnOpenCofferIsShownAtItsDrive) {
    // With an empty bus address only xdg-open is written and expected. The drives file maps K: to
    // the coffer folder under the machine root.
    const testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "");
    Tool("xdg-open", 0);
    testing::WriteFileBytes(machine().root() / "drives",
                            "C: drive_c fixed NTFS\nD: drive_d fixed NTFS\nK: coffer fixed\n");
    fs::create_directories(machine().root() / "coffer");
    RecordedCoffer coffer;
    coffer.Knows(PlantImage(u'C', CurrentSid(), 120), 100);
    CPSDFileManager closed(coffer.Calls(), Shower());
    // A closed Coffer answers nonzero and starts no tool.
    EXPECT_NE(driveui::ShowOpenCoffer(closed, false), 0);
    EXPECT_EQ(Recorded(), "");
    // Reuses the image path the recorded Coffer holds, now known as open at K:.
    coffer.Knows(coffer.setting.imagePath, 100, u'K');
    CPSDFileManager open(coffer.Calls(), Shower());
    EXPECT_EQ(driveui::ShowOpenCoffer(open, false), 0);
    EXPECT_EQ(Recorded(), "xdg-open " + (machine().root() / "coffer").string() + "\n");
}

TEST_F(DriveUiTest, ARefusedListMovesNothingAndAsksNothing) {
    testing::WriteFileBytes(machine().work() / "a.txt", "alpha");
    // A list file that does not exist, or a null one, makes both exports answer 1 and leaves a.txt
    // as it was.
    EXPECT_EQ(PSDMoveFile(u"C:\\work\\no-such-list.txt"), 1);
    EXPECT_EQ(PSDCopyFile(u"C:\\work\\no-such-list.txt"), 1);
    EXPECT_EQ(PSDMoveFile(nullptr), 1);
    EXPECT_EQ(testing::ReadFileBytes(machine().work() / "a.txt"), "alpha");
    EXPECT_EQ(GetCofferStatus(), 1);
}

TEST_F(DriveUiTest, ExportsAskDriveMgrAfresh) {
    // No Coffer is open at first, so the current drive is 0. Each export is asked again after the
    // open and after the close, so a value kept from an earlier call would fail these checks.
    EXPECT_EQ(PSDCurrentDrive(), 0);
    char16_t buffer[8] = u"keep";
    EXPECT_EQ(GETPSDStatus(buffer, 8), 0);
    EXPECT_EQ(std::u16string(buffer), u"keep");  // no UI application: left as it is

    MakeCoffer(200);
    ASSERT_EQ(CofferOpen(drivemgr_tests::kImage), 2);
    PSDSetting setting{};
    ASSERT_EQ(CofferProperties(&setting), 0);
    ASSERT_NE(setting.driveLetter, 0);
    // Only the low 16 bits carry the letter that CofferProperties reports.
    EXPECT_EQ(PSDCurrentDrive() & 0xFFFF, setting.driveLetter);
    PSDClose();
    EXPECT_EQ(PSDCurrentDrive(), 0);
    EXPECT_EQ(GetCofferStatus(), 1);
}

}  // namespace
}  // namespace tarvos::driveui_tests
