/*
 * Tests DriveMgr's Coffer lifecycle entry points (create, adopt, open, close, toggle, check,
 * move-open and password change) against the fixture's drive library, which records each call it
 * gets as one text line. TakeCalls() hands back the recorded lines and clears them.
 * vdisk().force(call, result) makes the named call answer the given result instead. Most tests
 * start from MakeCoffer() and then check the drive calls and their order, the stored settings
 * items, the database path, the loader status and the window message and event sent when the
 * Coffer opens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drivemgr_fixture.h"
#include "hostenv/hostenv.h"
#include "platform/accounts.h"
#include "platform/kernel_objects.h"
#include "platform/window_messages.h"
#include "produtil/product_utility.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vdiskutil/status.h"

namespace tarvos::drivemgr_tests {
namespace {

using Lifecycle = DriveMgrTest;

// Starts at -1 so a query that fails and writes nothing still leaves a value; the tests expect 2
// while open and 1 while closed.
int32_t LoaderStatus() {
    int32_t value = -1;
    EXPECT_EQ(HT_QueryPSDStatusAsStartup(&value), HT_OK);
    return value;
}

TEST_F(Lifecycle, InitCreatesAClosedCofferFromTheStoredPassword) {
    // A file already at the path is replaced by the new image.
    testing::WriteFileBytes(Host(kImage), "not an image");
    ASSERT_EQ(CofferInit(kImage, 200, DM_INIT_CREATE), DM_OK);

    const std::string key = AuthKeyHex();
    const std::string calls = TakeCalls();
    // The image is made 20 MB larger than the capacity asked for: 200 gives 220, while the
    // capacity item keeps 200.
    const std::string create = "create C:\\Vault\\my.vmdf 220 " + key + " 16 [thread]\n";
    const std::string mount = "mount 0 C:\\Vault\\my.vmdf " + key + " 16 Coffer [thread]\n";
    ASSERT_NE(calls.find(create), std::string::npos) << calls;
    ASSERT_NE(calls.find(mount), std::string::npos) << calls;
    // Creation must finish before the new image is mounted.
    EXPECT_LT(calls.find(create), calls.find(mount));
    EXPECT_EQ(calls.find("show"), std::string::npos) << "a new Coffer is left closed";

    EXPECT_EQ(Item(kItemImagePath), std::u16string(kImage));
    EXPECT_EQ(DatabaseImagePath(), std::u16string(kImage));
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
    PSDSetting setting{};
    ASSERT_EQ(CofferProperties(&setting), DM_OK);
    EXPECT_EQ(Item(kItemCapacity), u"200") << "the image's size less its overhead";
    EXPECT_EQ(std::u16string(setting.imagePath), kImage);
    EXPECT_EQ(setting.closed, 1u);
    EXPECT_EQ(setting.driveLetter, 0);
}

TEST_F(Lifecycle, OpenThenCloseKeepsStatusSettingsAndBroadcasts) {
    MakeCoffer();
    platform::TopLevelWindow window = platform::RegisterTopLevelWindow(u"Listener", u"");
    const uint32_t safevane = platform::RegisterWindowMessage(u"Safevane");
    // The event starts unset and resets by hand, so a signal sent during the open stays set until
    // it is checked at the end of this block.
    platform::Event opened = platform::Event::Create(
        u"{9237CBA502-56C8D-6896-F1785C-5DCE5972F0887}", platform::EventReset::kManual, false);

    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    const std::string key = AuthKeyHex();
    const std::string calls = TakeCalls();
    const std::string expectedOrder[] = {
        "header C:\\Vault\\my.vmdf 3 16\n",
        "validate C:\\Vault\\my.vmdf " + key + "\n",
        "insert 0 C:\\Vault\\my.vmdf " + key + " 16 Coffer [thread]\n",
        "open 0 0\n",
        "show 0 Coffer 0\n",
    };
    // `at` moves past each match, so the calls must come in this order, though other calls may
    // come between them.
    size_t at = 0;
    for (const auto& call : expectedOrder) {
        const size_t found = calls.find(call, at);
        ASSERT_NE(found, std::string::npos) << call << " in\n" << calls;
        at = found + call.size();
    }
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_OPEN);
    EXPECT_EQ(Item(kItemLetter), u"E");
    EXPECT_EQ(Item(kItemStatus), Decimal(kStatusShown));
    EXPECT_EQ(LoaderStatus(), 2);
    // The open broadcasts the registered "Safevane" message, with 120 in both parameters, to
    // top-level windows.
    const auto message = window.Receive(5000);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, safevane);
    EXPECT_EQ(message->wParam, 120u);
    EXPECT_EQ(message->lParam, 120);
    // A zero wait only looks at the event's state, so this passes only if the open had already set
    // it.
    EXPECT_EQ(platform::WaitOne(opened, 0).status, platform::WaitStatus::kSignaled);

    // A second open fails before any new insert reaches the drive library.
    EXPECT_EQ(CofferOpen(kImage), DM_ANY_FAILURE) << "already open";
    EXPECT_EQ(TakeCalls().find("insert"), std::string::npos);

    ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
    EXPECT_EQ(Item(kItemLetter), u"");
    EXPECT_EQ(Item(kItemStatus), Decimal(kStatusHidden));
    EXPECT_EQ(LoaderStatus(), 1);
    EXPECT_NE(TakeCalls().find("hide 0 0\n"), std::string::npos);
    EXPECT_EQ(CofferClose(), DM_ANY_FAILURE) << "not open";

    // Open or close toggles.
    EXPECT_EQ(CofferOpenorClose(kImage), DM_OPEN_DONE);
    // The toggle picks its action from the current state: the first call opened, so this one
    // closes.
    EXPECT_EQ(CofferOpenorClose(kImage), DM_CLOSE_DONE);
}

// With a different stored password the image's key does not validate, so the open stops before
// insert and reports the image as not inserted.
TEST_F(Lifecycle, AnImageTheStoredPasswordDoesNotOpenIsNotInserted) {
    MakeCoffer();
    ProductUtility::WriteWindowsPassword(u"another password");
    EXPECT_EQ(CofferOpen(kImage), DM_OPEN_NOT_INSERTED);
    EXPECT_EQ(TakeCalls().find("insert"), std::string::npos);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
}

// Header and insert failures report not inserted; open, show and hide failures report a general
// failure. An already-mounted answer to show or mount counts as success.
TEST_F(Lifecycle, DriveLibraryFailuresBecomeResults) {
    constexpr int32_t kSomeError = 9;  // any failure the drive library may answer
    struct Case {
        const char* call;
        int32_t result;
        bool openFirst;
        int32_t (*run)();
        int32_t expected;
    };
    const Case cases[] = {
        {"insert", kSomeError, false, [] { return CofferOpen(kImage); }, DM_OPEN_NOT_INSERTED},
        {"header", kSomeError, false, [] { return CofferOpen(kImage); }, DM_OPEN_NOT_INSERTED},
        {"open", kSomeError, false, [] { return CofferOpen(kImage); }, DM_ANY_FAILURE},
        {"show", kSomeError, false, [] { return CofferOpen(kImage); }, DM_ANY_FAILURE},
        {"hide", kSomeError, true, [] { return CofferClose(); }, DM_ANY_FAILURE},
        {"show", VIZUV_ALREADY_MOUNTED, false, [] { return CofferOpen(kImage); },
         DM_OPEN_DONE},  // shown already
        {"create", kSomeError, false,
         [] { return CofferInit(u"C:\\Other\\new.vmdf", 10, DM_INIT_CREATE); }, DM_FAILED},
        {"mount", kSomeError, false,
         [] { return CofferInit(u"C:\\Other\\new.vmdf", 10, DM_INIT_CREATE); }, DM_FAILED},
        {"mount", VIZUV_ALREADY_MOUNTED, false,
         [] { return CofferInit(u"C:\\Other\\new.vmdf", 10, DM_INIT_CREATE); }, DM_OK},
    };
    MakeCoffer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.result));
        // Clears forced answers and state between cases, and the image path is set again because a
        // failed init clears it and a successful one points it at the other image.
        vdisk().reset();
        SetItem(kItemImagePath, kImage);
        if (c.openFirst) {
            // The hide case needs an open Coffer, so that the close actually reaches hide.
            ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
        }
        vdisk().force(c.call, c.result);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST_F(Lifecycle, AFailedMountOfANewImageLeavesNoPath) {
    vdisk().force("mount", 9);
    EXPECT_EQ(CofferInit(kImage, 50, DM_INIT_CREATE), DM_FAILED);
    EXPECT_EQ(Item(kItemImagePath), u"");
    EXPECT_EQ(DatabaseImagePath(), u"");
    PSDSetting setting{};
    // A value the call would not produce, so the check below shows that a failed call writes
    // nothing.
    setting.capacity = 77;
    EXPECT_EQ(CofferProperties(&setting), DM_FAILED);
    EXPECT_EQ(setting.capacity, 77u) << "left untouched";
}

TEST_F(Lifecycle, InitAdoptsAnExistingImageAndRefusesOtherModes) {
    MakeCoffer(100, u"C:\\Old\\kept.vmdf");
    // With the path cleared, the path seen after a successful adopt can only have come from
    // CofferInit.
    SetItem(kItemImagePath, u"");
    // Mode value 2 is refused, as is adopting a file that does not exist.
    EXPECT_EQ(CofferInit(u"C:\\Old\\kept.vmdf", 0, 2), DM_FAILED);
    EXPECT_EQ(CofferInit(u"C:\\Old\\missing.vmdf", 0, DM_INIT_ADOPT), DM_FAILED);
    ASSERT_EQ(CofferInit(u"C:\\Old\\kept.vmdf", 0, DM_INIT_ADOPT), DM_OK);
    EXPECT_EQ(Item(kItemImagePath), u"C:\\Old\\kept.vmdf");
    EXPECT_NE(TakeCalls().find("insert 0 C:\\Old\\kept.vmdf"), std::string::npos);
}

TEST_F(Lifecycle, CheckableAnswersByLetterAndLockability) {
    MakeCoffer();
    EXPECT_EQ(CofferCheckable(0), DM_CHECK_NO_DRIVE_LETTER) << "closed";
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    EXPECT_EQ(CofferCheckable(0), DM_CHECK_LOCKABLE);
    // With no drive letter the answer is no-letter; otherwise it comes from the library's lockable
    // query, whose own error is passed back unchanged.
    vdisk().setLockable(0);
    EXPECT_EQ(CofferCheckable(0), DM_CHECK_NOT_LOCKABLE);
    constexpr int32_t kQueryError = 55;
    vdisk().force("lockable", kQueryError);
    EXPECT_EQ(CofferCheckable(0), kQueryError) << "the query's error is passed on";
    EXPECT_EQ(CofferCheckable(1), DM_CHECK_NO_DRIVE_LETTER);
}

TEST_F(Lifecycle, MoveOpenReportsItsSteps) {
    MakeCoffer();
    EXPECT_EQ(CofferMoveOpen(kImage), DM_MOVE_INSERTED) << "inserted and opened";
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_OPEN);
    // The forced show failure is met only by the next open, because closing calls hide and not
    // show.
    vdisk().force("show", 9);
    ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
    EXPECT_EQ(CofferMoveOpen(kImage), DM_MOVE_OPEN_FAILED) << "inserted, opening failed";
}

TEST_F(Lifecycle, ChangePasswordClosesOnlyTheCurrentUsersCoffer) {
    MakeCoffer();
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    // Clears the calls made so far, so only those made by the password changes remain.
    TakeCalls();
    // Another user's image: this user's Coffer stays open. The stand-in's image is not one the
    // key store can re-key, so the change itself fails.
    EXPECT_NE(CofferChangePassword(u"someone-else", u"old", u"new"), DM_OK);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_OPEN);

    // A change for the current account closes its open Coffer first, even though the change itself
    // fails afterwards.
    const std::u16string me = platform::CurrentAccount().name;
    EXPECT_NE(CofferChangePassword(me.c_str(), u"old", u"new"), DM_OK);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED) << "closed before its image is re-keyed";
    CofferInitInformation(1, nullptr);
}

// 0 when the log of this process's DriveMgr shows the calls and none of the secrets.
int CheckLogOfThisProcess() {
    // Returns 1 when setup fails, 2 when the start or end markers of CofferOpen are missing, and 3
    // when any password or the hex key shows up in the log.
    if (CofferInit(kImage, 20, DM_INIT_CREATE) != DM_OK || CofferOpen(kImage) != DM_OPEN_DONE)
        return 1;
    CofferChangePassword(u"someone-else", u"OldSecret9", u"NewSecret9");
    std::string all;
    // Joins every file in the log folder, so a secret is found whichever log file it went to.
    const auto logs = DriveMgrTest::Host(ProductUtility::GetPath(ProductUtility::kLogFolder));
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        all += testing::ReadFileBytes(entry.path());
    if (all.find("CofferOpen Start >>>") == std::string::npos ||
        all.find("<<< CofferOpen End") == std::string::npos) {
        return 2;
    }
    for (const std::string& secret : {std::string("WinPass1"), DriveMgrTest::AuthKeyHex(),
                                      std::string("OldSecret9"), std::string("NewSecret9")}) {
        if (all.find(secret) != std::string::npos) return 3;
    }
    return 0;
}

TEST_F(Lifecycle, TheLogHoldsNeitherThePasswordNorTheKey) {
    // A process sets its log up once, in the machine root of its first call: a fresh process
    // (the test run again on its own) logs into this test's machine.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test again in a new process. std::_Exit ends that process with
    // the result and runs no atexit handlers or static destructors.
    EXPECT_EXIT(
        {
            const int result = CheckLogOfThisProcess();
            std::error_code ec;
            std::filesystem::remove_all(machine().root(), ec);
            std::_Exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Lifecycle, GuestsCannotUseTheCoffer) {
    // Making an account and its group needs root, so the test is skipped for any other user.
    if (::geteuid() != 0) GTEST_SKIP() << "making a guest account needs root";
    const std::string guestGroup = testing::UniqueGroupName("dmg");
    // Naming this group in the machine setting makes members of it guests.
    machine().WriteMachineSetting("guest-group", guestGroup);
    testing::TemporaryAccount guest({guestGroup});
    ASSERT_TRUE(guest.Made());
    testing::PrepareMachineFor(guest);
    // The lambda runs in a child process as the guest account and sends its four results back; an
    // empty answer means the child failed.
    const auto answers = testing::RunInChild(
        [] {
            return std::vector<int64_t>{GetCofferStatus(), CofferOpen(kImage),
                                        CofferInit(kImage, 10, DM_INIT_CREATE), CofferClose()};
        },
        &guest);
    ASSERT_TRUE(answers);
    EXPECT_EQ(*answers,
              (std::vector<int64_t>{DM_ANY_FAILURE, DM_ANY_FAILURE, DM_FAILED, DM_ANY_FAILURE}));
    // An empty call record shows that each refusal came before any drive-library call.
    EXPECT_EQ(TakeCalls(), "") << "a guest never reaches the drive library";
}

}  // namespace
}  // namespace tarvos::drivemgr_tests
