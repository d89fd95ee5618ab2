// The file manager over planted images: which entries it lists, which is the account's, which may
// be taken over, where a new Coffer goes, and how the folders keep other accounts out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "driveui_fixture.h"
#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/folder_security.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"

namespace tarvos::driveui_tests {
namespace {

namespace fs = std::filesystem;
using driveui::CPSDFileManager;

// Every manager from Manager() shares this one RecordedCoffer, so answers set on coffer and the
// calls it records hold across all managers a test makes.
class FileManagerTest : public DriveUiTest {
protected:
    CPSDFileManager Manager() { return CPSDFileManager(coffer.Calls(), Shower()); }
    RecordedCoffer coffer;
};

// From the cases: a listed image's capacity is its size less 20 MB (50 gives 30, 50020 gives
// 50000), and 49 MB and below are dropped. The upper bound follows winver: 30021 MB is dropped
// under 5.1 but listed under 6.1, and 50021 MB is dropped under 6.0.
TEST_F(FileManagerTest, ImagesOutsideTheCapacityLimitsAreIgnored) {
    struct Case {
        const char* winver;
        uint64_t sizeMB;
        bool listed;
        uint32_t capacity;
    } cases[] = {
        {"6.0", 50, true, 30},       {"6.0", 49, false, 0},       {"6.0", 20, false, 0},
        {"6.0", 50020, true, 50000}, {"6.0", 50021, false, 0},    {"5.1", 30021, false, 0},
        {"6.1", 30021, true, 30001}, {"5.1", 30020, true, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.winver) + " " + std::to_string(c.sizeMB) + " MB");
        // The winver the manager reads changes per case through machine.conf under the machine
        // root.
        testing::WriteFileBytes(machine().root() / "machine.conf",
                                std::string("winver=") + c.winver + "\n");
        // Clearing D's data folder leaves only this case's image to be counted.
        fs::remove_all(Host(DataFolder(u'D')));
        PlantImage(u'D', StrangerSid(), c.sizeMB);
        CPSDFileManager manager(coffer.Calls(), Shower());
        manager.Init(driveui::PrimaryDataFolder(), driveui::kImageName, 0, true);
        ASSERT_EQ(manager.Entries().size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(manager.Entries()[0].capacity, c.capacity);
        }
    }
}

TEST_F(FileManagerTest, ListsImagesOfEveryDataFolderWithTheirOwners) {
    const std::u16string ann = u"ann";
    const std::u16string empty;
    const std::u16string stranger = PlantImage(u'C', StrangerSid(), 120, &ann);
    const std::u16string unnamed = PlantImage(u'D', StrangerSid() + u"1", 120, &empty);
    const std::u16string noOwnerFile = PlantImage(u'D', StrangerSid() + u"2", 120);
    // Not the image's name: not listed.
    testing::WriteFileBytes(Host(DataFolder(u'D')) / "x" / "vinterra.vmdf", std::string(100, 'x'));

    CPSDFileManager manager = Manager();
    EXPECT_EQ(manager.InitImpl(false, 0), 0);
    ASSERT_EQ(manager.Entries().size(), 3u);
    const auto& e = manager.Entries();
    // The C image is expected first; the two D images are matched by path rather than by position.
    EXPECT_EQ(e[0].imagePath, stranger);
    EXPECT_EQ(e[0].owner, u"ann");
    EXPECT_EQ(e[0].driveRoot, u"C:\\");
    EXPECT_EQ(e[0].sid, StrangerSid());
    EXPECT_EQ(e[0].folder, DataFolder(u'C') + u"\\{" + StrangerSid() + u"}");
    EXPECT_TRUE(e[0].adoptable);
    EXPECT_EQ(e[0].capacity, 100u);
    int adoptable = 0;
    for (const auto& entry : e) {
        if (entry.imagePath == unnamed || entry.imagePath == noOwnerFile) {
            EXPECT_EQ(entry.owner, u"");
            EXPECT_EQ(entry.driveRoot, u"D:\\");
        }
        adoptable += entry.adoptable ? 1 : 0;
    }
    // All three lie in folders named for SIDs other than the account's, so each may be taken over
    // and none is current.
    EXPECT_EQ(adoptable, 3);
    EXPECT_EQ(manager.adoptableCount(), 3u);
    EXPECT_EQ(manager.currentIndex(), -1);
    // NthAdoptable maps an ordinal among the adoptable entries to an entry index: with three
    // adoptable, ordinal 0 is entry 0, and ordinal 3 is past the end, giving -1.
    EXPECT_EQ(manager.NthAdoptable(0), 0);
    EXPECT_EQ(manager.NthAdoptable(3), -1);
}

TEST_F(FileManagerTest, AnImageOfAnotherAccountHereIsListedButNotAdoptable) {
    testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    const std::u16string others =
        PlantImage(u'D', platform::Utf8ToWide(platform::SidOfUid(other.uid())), 120);
    // Handing the {sid} folder to the other account makes its owner the account whose SID names
    // it, so the entry is listed yet belongs to someone else.
    ASSERT_EQ(::chown(Host(others).parent_path().c_str(), other.uid(), other.gid()), 0);
    CPSDFileManager manager = Manager();
    ASSERT_EQ(manager.InitImpl(true, 0), 0);
    ASSERT_EQ(manager.Entries().size(), 1u);
    EXPECT_FALSE(manager.Entries()[0].adoptable);
    EXPECT_EQ(manager.adoptableCount(), 0u);
    EXPECT_EQ(manager.currentIndex(), -1);
}

TEST_F(FileManagerTest, TheAccountsImageIsCurrentOnlyWhenDriveMgrKnowsItsPath) {
    const std::u16string mine = PlantImage(u'D', CurrentSid(), 220);
    // From the cases: the account's own image stays current unless DriveMgr reports a different
    // path, so a failed properties call still leaves it current but with state kUnknown. An open
    // letter gives kOpen and no letter gives kClosed.
    struct Case {
        const char* what;
        int32_t properties;
        std::u16string knownPath;
        char16_t letter;
        bool current;
        CPSDFileManager::State state;
    } cases[] = {
        {"known, open", 0, mine, u'K', true, CPSDFileManager::State::kOpen},
        {"known, closed", 0, mine, 0, true, CPSDFileManager::State::kClosed},
        {"another path known", 0, u"C:\\other.vmdf", 0, false, CPSDFileManager::State::kUnknown},
        {"no properties", 1, u"", 0, true, CPSDFileManager::State::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Knows(path, 200, letter, 80) sets what DriveMgr reports; propertiesResult then decides
        // whether that report is given at all.
        coffer.Knows(c.knownPath, 200, c.letter, 80);
        coffer.propertiesResult = c.properties;
        CPSDFileManager manager = Manager();
        ASSERT_EQ(manager.InitImpl(false, 0), 0);
        ASSERT_EQ(manager.Entries().size(), 1u);
        EXPECT_EQ(manager.currentIndex(), c.current ? 0 : -1);
        // Current and adoptable are exclusive: the account's image is adoptable only when it is
        // not current.
        EXPECT_EQ(manager.Entries()[0].adoptable, !c.current);
        EXPECT_EQ(manager.state(), c.state);
        EXPECT_EQ(manager.selectedDataFolder(), DataFolder(u'D'));
        if (c.properties == 0 && c.current) {
            EXPECT_EQ(manager.CurrentCapacity(), 200u);
            EXPECT_EQ(manager.used(), 80u);
            EXPECT_EQ(manager.DriveLetterCached(), c.letter);
        }
    }
}

TEST_F(FileManagerTest, AnImageInAFolderOfTheAccountThatAnotherAccountMadeIsNotTheAccounts) {
    testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    // The other account plants an image named for an account it is not.
    const std::u16string planted =
        PlantImage(u'D', platform::Utf8ToWide(platform::SidOfUid(0)), 120);
    const fs::path folder = Host(planted).parent_path();
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), other.uid(), other.gid()), 0);
    // Even with DriveMgr reporting this path, the entry must not appear, since the folder's owner
    // is not the account whose SID its name carries.
    coffer.Knows(planted, 100);
    CPSDFileManager manager = Manager();
    manager.InitImpl(false, 0);
    EXPECT_TRUE(manager.Entries().empty());
    EXPECT_EQ(manager.currentIndex(), -1);
}

TEST_F(FileManagerTest, WithoutADataFolderOnlyCreateMakesOneKeptForEveryAccount) {
    CPSDFileManager without = Manager();
    // With no data folder yet and creation not allowed, InitImpl fails with kNoDataFolder instead
    // of making one.
    EXPECT_EQ(without.InitImpl(false, 0), driveui::kNoDataFolder);

    CPSDFileManager manager = Manager();
    // Passing true lets InitImpl create the folder, and it picks C's.
    ASSERT_EQ(manager.InitImpl(true, 0), 0);
    EXPECT_EQ(manager.selectedDataFolder(), DataFolder(u'C'));
    for (const char16_t* level :
         {u"C:\\ProgramData\\Qarnco\\Vinterra", u"C:\\ProgramData\\Qarnco\\Vinterra\\Data"}) {
        SCOPED_TRACE(Narrow(level));
        const auto status = platform::StatusOf(Host(level));
        ASSERT_TRUE(status);
        // 01777 is the sticky bit plus read, write and search for everyone: any account may add
        // its own folder, but only an entry's owner or root may remove or rename it.
        EXPECT_EQ(status->mode & 07777, 01777u);
        EXPECT_TRUE(platform::AreGuestsShutOut(Host(level)));
        EXPECT_TRUE(*platform::GetFileAttributes(Host(level)) & platform::kAttrHidden);
    }
    // The second manager finds it and needs no creation.
    CPSDFileManager again = Manager();
    EXPECT_EQ(again.InitImpl(false, 0), 0);
}

TEST_F(FileManagerTest, ADefaultCofferIsTheAccountsAloneWithItsOwnerFile) {
    CPSDFileManager manager = Manager();
    ASSERT_EQ(manager.InitImpl(true, 0), 0);
    // CreateDefaultPSD returns 1 on success; the recorded calls show it inits the image at 100 MB
    // with mode argument 0, then opens it through openOrClose.
    ASSERT_EQ(manager.CreateDefaultPSD(u"ann"), 1);
    const std::u16string folder = DataFolder(u'C') + u"\\{" + CurrentSid() + u"}";
    const std::u16string image = folder + u"\\Vinterra.vmdf";
    EXPECT_EQ(coffer.calls, (std::vector<std::string>{"init " + Narrow(image) + " 100 0",
                                                      "openOrClose " + Narrow(image)}));
    ASSERT_EQ(manager.currentIndex(), 0);
    EXPECT_EQ(manager.CurrentImagePath(), image);
    EXPECT_EQ(manager.CurrentDriveRoot(), u"C:\\");
    EXPECT_EQ(manager.CurrentCapacity(), 100u);
    EXPECT_EQ(CPSDFileManager::GetUserNameFromPSDConfigFile(folder), u"ann");
    // The owner file holds the name as UTF-16 little-endian bytes with no terminator, six bytes
    // for "ann".
    EXPECT_EQ(testing::ReadFileBytes(Host(folder) / "Coffer.dat"), std::string("a\0n\0n\0", 6));
    EXPECT_TRUE(*platform::GetFileAttributes(Host(folder) / "Coffer.dat") & platform::kAttrHidden);
    const auto status = platform::StatusOf(Host(folder));
    ASSERT_TRUE(status);
    // The account's folder is 0700, unlike the 01777 levels above it, so no other account can
    // enter it.
    EXPECT_EQ(status->mode & 07777, 0700u);
    EXPECT_TRUE(platform::AreGuestsShutOut(Host(folder)));
    EXPECT_TRUE(shown.empty());
}

TEST_F(FileManagerTest, AFailedDefaultCreationLeavesNoImage) {
    struct Case {
        const char* what;
        bool space;
        const char16_t* message;
    } cases[] = {{"disk library refused", true, u"PSDMSG_CREATEFAIL_REBOOT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A nonzero init answer is a refusal; the fixture then writes no image, so the missing
        // file shows the manager left none of its own either.
        coffer.initResult = 1;
        CPSDFileManager manager = Manager();
        ASSERT_EQ(manager.InitImpl(true, 0), 0);
        EXPECT_EQ(manager.CreateDefaultPSD(u"ann"), 0);
        EXPECT_EQ(shown, std::vector<std::u16string>{c.message});
        EXPECT_EQ(manager.currentIndex(), -1);
        EXPECT_FALSE(
            fs::exists(Host(DataFolder(u'C') + u"\\{" + CurrentSid() + u"}\\Vinterra.vmdf")));
    }
    // A manager never initialized, asked for an empty owner name, also returns 0.
    EXPECT_EQ(CPSDFileManager(coffer.Calls(), Shower()).CreateDefaultPSD(u""), 0);
}

TEST_F(FileManagerTest, AnotherAccountCanNeitherReadReplaceNorDeleteTheImage) {
    testing::TemporaryAccount owner;
    testing::TemporaryAccount intruder;
    ASSERT_ACCOUNT_MADE(owner);
    ASSERT_ACCOUNT_MADE(intruder);
    // Root makes the shared data folder (as the installer would); the owner makes its Coffer.
    {
        CPSDFileManager manager = Manager();
        ASSERT_EQ(manager.InitImpl(true, 0), 0);
    }
    // Non-root children need search permission on the machine root to reach the data folder below
    // it.
    fs::permissions(machine().root(), fs::perms::others_exec, fs::perm_options::add);
    const std::u16string image = DataFolder(u'C') + u"\\{" +
                                 platform::Utf8ToWide(platform::SidOfUid(owner.uid())) +
                                 u"}\\Vinterra.vmdf";
    // The owner's child runs its own manager with a fresh record whose init succeeds and an empty
    // shower. It returns 0 only when both init and creation succeed, and 1 or 2 tells which step
    // failed.
    ASSERT_EQ(testing::RunInChild(
                  [&] {
                      RecordedCoffer record;
                      CPSDFileManager manager(record.Calls(), {});
                      if (manager.InitImpl(false, 0) != 0) return 1;
                      return manager.CreateDefaultPSD(u"owner") == 1 ? 0 : 2;
                  },
                  testing::AsOtherAccount(owner)),
              0);
    ASSERT_TRUE(fs::exists(Host(image)));
    const fs::path host = Host(image);
    // Reading, deleting, renaming the {sid} folder and creating a file in it each count once when
    // refused, so 4 means all were denied.
    EXPECT_EQ(testing::RunInChild(
                  [&] {
                      int refused = 0;
                      if (!std::ifstream(host).is_open()) ++refused;
                      std::error_code error;
                      if (!fs::remove(host, error)) ++refused;
                      fs::rename(host.parent_path(), host.parent_path().parent_path() / "gone",
                                 error);
                      if (error) ++refused;
                      if (!std::ofstream(host.parent_path() / "Vinterra.new").is_open()) ++refused;
                      return refused;
                  },
                  testing::AsOtherAccount(intruder)),
              4);
    EXPECT_TRUE(fs::exists(host));
}

TEST_F(FileManagerTest, GuestsCannotEvenLookIntoTheSharedDataFolder) {
    const std::string guests = testing::UniqueGroupName("guests");
    // The guest group gets a fresh name, recorded as the machine's guest-group setting before the
    // folder is made.
    machine().WriteMachineSetting("guest-group", guests);
    testing::TemporaryAccount guest({guests});
    testing::TemporaryAccount user;
    ASSERT_ACCOUNT_MADE(guest);
    ASSERT_ACCOUNT_MADE(user);
    {
        CPSDFileManager manager = Manager();
        ASSERT_EQ(manager.InitImpl(true, 0), 0);
    }
    const fs::path data = Host(DataFolder(u'C'));
    EXPECT_TRUE(platform::AreGuestsShutOut(data));
    fs::permissions(machine().root(), fs::perms::others_exec, fs::perm_options::add);
    // tryUse returns 1 when the folder cannot be listed, 2 when it lists but no file can be
    // created, and 0 when both work.
    auto tryUse = [&data] {
        std::error_code error;
        fs::directory_iterator(data, error);
        if (error) return 1;
        return std::ofstream(data / "mine").is_open() ? 0 : 2;
    };
    // An ordinary account may list the shared folder and add to it; the guest is stopped at
    // listing.
    EXPECT_EQ(testing::RunInChild(tryUse, testing::AsOtherAccount(user)), 0);
    // As a login gives them: with the account's groups.
    EXPECT_EQ(
        testing::RunInChild(tryUse, testing::OtherAccount{guest.uid(), guest.gid(), guest.name()}),
        1);
}

TEST_F(FileManagerTest, TakingOverMovesTheImageIntoTheAccountsFolder) {
    const std::u16string ann = u"ann";
    // Only the path is kept from this first planting: each pass below removes D's data folder and
    // plants the same image again.
    const std::u16string stranger = PlantImage(u'D', StrangerSid(), 120, &ann);
    const std::u16string mineFolder = DataFolder(u'D') + u"\\{" + CurrentSid() + u"}";
    for (bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists ? "the account's folder exists" : "no folder of the account");
        fs::remove_all(Host(DataFolder(u'D')));
        PlantImage(u'D', StrangerSid(), 120, &ann);
        if (folderExists) fs::create_directories(Host(mineFolder));
        CPSDFileManager manager = Manager();
        ASSERT_EQ(manager.InitImpl(true, 0), 0);
        ASSERT_EQ(manager.adoptableCount(), 1u);
        // SetFreePSDUser takes over the adoptable entry under the new owner name "me" and returns
        // 1; afterwards that entry is current and nothing is left to adopt.
        ASSERT_EQ(manager.SetFreePSDUser(u"me", 0), 1);
        EXPECT_EQ(manager.currentIndex(), 0);
        EXPECT_EQ(manager.adoptableCount(), 0u);
        EXPECT_EQ(manager.CurrentImagePath(), mineFolder + u"\\Vinterra.vmdf");
        EXPECT_TRUE(fs::exists(Host(mineFolder + u"\\Vinterra.vmdf")));
        EXPECT_EQ(CPSDFileManager::GetUserNameFromPSDConfigFile(mineFolder), u"me");
        EXPECT_FALSE(fs::exists(Host(stranger)));
        EXPECT_FALSE(fs::exists(Host(stranger).parent_path() / "Coffer.dat"));
        // The old folder is left behind only when the image alone had to move.
        EXPECT_EQ(fs::exists(Host(stranger).parent_path()), folderExists);
        // Masking with 0777 checks the permission bits alone: the account's folder ends at 0700
        // whether it was moved in or already existed.
        EXPECT_EQ(platform::StatusOf(Host(mineFolder))->mode & 0777, 0700u);
    }
    // After the last pass the image sits in the account's folder, so a new manager finds it
    // current and nothing adoptable, and both calls return 0.
    CPSDFileManager none = Manager();
    ASSERT_EQ(none.InitImpl(true, 0), 0);
    EXPECT_EQ(none.SetFreePSDUser(u"me", 0), 0);  // not adoptable
    EXPECT_EQ(none.SetFreePSDUser(u"me", 7), 0);  // no such entry
}

TEST_F(FileManagerTest, TargetImagePathByDrive) {
    const std::u16string mine = PlantImage(u'D', CurrentSid(), 120);
    coffer.Knows(mine, 100);
    CPSDFileManager manager = Manager();
    ASSERT_EQ(manager.InitImpl(false, 0), 0);
    const std::u16string sidFolder = u"\\{" + CurrentSid() + u"}\\Vinterra.vmdf";
    // A drive already holding the account's image gives that image. Any other root gives the
    // account's {sid} folder under that drive's data folder, and an empty root gives an empty
    // path.
    EXPECT_EQ(manager.TargetImagePath(u"D:\\"), mine);
    EXPECT_EQ(manager.TargetImagePath(u"C:\\"), DataFolder(u'C') + sidFolder);
    EXPECT_EQ(manager.TargetImagePath(u"E:\\"), u"E:\\Vinterra\\Data" + sidFolder);
    EXPECT_EQ(manager.TargetImagePath(u""), u"");

    // ChangeCurrentPSD hands DriveMgr the target path and new capacity through change, and on
    // success moves the current root and capacity to them.
    ASSERT_EQ(manager.ChangeCurrentPSD(u"C:\\", 300), 1);
    EXPECT_EQ(coffer.calls.back(), "change 300 " + Narrow(DataFolder(u'C') + sidFolder));
    EXPECT_EQ(manager.CurrentDriveRoot(), u"C:\\");
    EXPECT_EQ(manager.CurrentCapacity(), 300u);
    // A nonzero change answer makes ChangeCurrentPSD return 0, show the reboot message and keep
    // the previous capacity of 300; a null root is accepted as an argument.
    coffer.changeResult = 7038;
    EXPECT_EQ(manager.ChangeCurrentPSD(nullptr, 400), 0);
    EXPECT_EQ(shown, std::vector<std::u16string>{u"PSDMSG_CREATEFAIL_REBOOT"});
    EXPECT_EQ(manager.CurrentCapacity(), 300u);
}

TEST_F(FileManagerTest, UsableFreeSpaceIsCappedOffNtfs) {
    // The drives file maps each letter to a host folder and a file system name; D is FAT32 and C
    // is NTFS.
    testing::WriteFileBytes(machine().root() / "drives",
                            "C: drive_c fixed NTFS\nD: drive_d fixed FAT32\nZ: / fixed\n");
    // The test machine's disk has more than 4 GB free.
    EXPECT_EQ(driveui::UsableFreeSpaceMB(u"D:\\"), 4066u);
    EXPECT_GT(driveui::UsableFreeSpaceMB(u"C:\\"), 4066u);
    EXPECT_EQ(driveui::UsableFreeSpaceMB(u"Q:\\"), 0u);
}

TEST_F(FileManagerTest, OpenCloseAndLockableMapDriveMgrsAnswers) {
    const std::u16string mine = PlantImage(u'C', CurrentSid(), 120);
    coffer.Knows(mine, 100);
    CPSDFileManager manager = Manager();
    ASSERT_EQ(manager.InitImpl(false, 0), 0);
    // With the default open answer of 2, OpenCoffer returns 1 and the cached state becomes open.
    EXPECT_EQ(manager.OpenCoffer(), 1);
    EXPECT_TRUE(manager.IsOpenCached());
    coffer.closeResult = 0;
    // A close answer of 0 counts as failure and leaves the state kUnknown; 1 counts as success and
    // gives kClosed.
    EXPECT_EQ(manager.CloseCoffer(), 0);
    EXPECT_EQ(manager.state(), CPSDFileManager::State::kUnknown);
    coffer.closeResult = 1;
    EXPECT_EQ(manager.CloseCoffer(), 1);
    EXPECT_EQ(manager.state(), CPSDFileManager::State::kClosed);
    // An open answer of 65535 gives 0, a checkable answer of 0 makes the Coffer not lockable, and
    // an openOrClose answer of 3 makes TryOpenCurrentPSD fail.
    coffer.openResult = 65535;
    EXPECT_EQ(manager.OpenCoffer(), 0);
    coffer.checkableResult = 0;
    EXPECT_EQ(manager.IsPSDLockable(), 0);
    coffer.openOrCloseResult = 3;
    EXPECT_EQ(manager.TryOpenCurrentPSD(), 0);
    // After that failed open the image is no longer treated as current, so its entry becomes
    // adoptable.
    EXPECT_TRUE(manager.Entries()[0].adoptable);
}

}  // namespace
}  // namespace tarvos::driveui_tests
