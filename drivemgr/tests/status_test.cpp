#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivemgr_fixture.h"
#include "produtil/db_utility.h"

namespace tarvos::drivemgr_tests {
namespace {

// The Coffer's volume cannot be measured here (the stand-in's volume is a folder of the host's
// file system): DriveMgr's device folder points nowhere, so the used space is what the settings
// hold.
class Status : public DriveMgrTest {
protected:
    Status() {
        const std::string nowhere = (machine().root() / "no-volume").string();
        ::setenv("TARVOS_DRIVEMGR_DEVICE_FOLDER", nowhere.c_str(), 1);
    }
};

TEST_F(Status, WithoutACofferThereAreNoProperties) {
    EXPECT_EQ(CofferProperties(nullptr), DM_FAILED);
    PSDSetting setting{};
    setting.used = 5;
    EXPECT_EQ(CofferProperties(&setting), DM_FAILED);
    EXPECT_EQ(setting.used, 5u);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED) << "no drive letter: closed";
}

TEST_F(Status, UsedSpaceAboveCapacityRaisesTheCapacity) {
    MakeCoffer(200);
    struct Case {
        const char16_t* used;
        uint32_t capacity, usedMB, freeMB;
    };
    for (const Case& c : {Case{u"50", 200, 50, 150}, Case{u"250", 250, 250, 0}}) {
        SetItem(kItemUsedSpace, c.used);
        PSDSetting setting{};
        ASSERT_EQ(CofferProperties(&setting), DM_OK);
        EXPECT_EQ(setting.capacity, c.capacity);
        EXPECT_EQ(setting.used, c.usedMB);
        EXPECT_EQ(setting.free, c.freeMB);
    }
    EXPECT_EQ(Item(kItemCapacity), u"200");
    EXPECT_EQ(Item(kItemStatus), Decimal(kStatusHidden));
}

TEST_F(Status, ThePathComesFromTheDatabaseWhenTheSettingIsEmpty) {
    MakeCoffer(200);
    SetItem(kItemImagePath, u"");
    PSDSetting setting{};
    ASSERT_EQ(CofferProperties(&setting), DM_OK);
    EXPECT_EQ(std::u16string(setting.imagePath), kImage);

    DBUtility().Execute(u"delete from tblSecurityDisk");
    EXPECT_EQ(CofferProperties(&setting), DM_FAILED);
}

TEST_F(Status, AQuoteInTheUserOrPathIsStoredAsItIs) {
    const std::u16string path = u"C:\\O'Brien's\\my.vmdf";
    MakeCoffer(20, path);
    EXPECT_EQ(DatabaseImagePath(), path);
    DBUtility db;
    EXPECT_EQ(db.Execute_string(u"select count(*) from tblSecurityDisk"), u"1");
}

TEST_F(Status, UsedSpaceIsMeasuredOnlyWhileClosed) {
    const auto volumes = machine().root() / "volumes";
    ::setenv("TARVOS_DRIVEMGR_DEVICE_FOLDER", volumes.string().c_str(), 1);
    MakeCoffer(200);
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    SetItem(kItemUsedSpace, u"3");
    PSDSetting setting{};
    ASSERT_EQ(CofferProperties(&setting), DM_OK);
    EXPECT_EQ(Item(kItemUsedSpace), u"3") << "not measured while open";
    EXPECT_EQ(setting.closed, 0u);
    EXPECT_EQ(setting.driveLetter, u'E');

    ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
    // Inserted again (closed), the volume is measured.
    ASSERT_EQ(CofferInit(kImage, 0, DM_INIT_ADOPT), DM_OK);
    // The stand-in's volume is a folder on a disk other tests fill and empty at the same time, so
    // only the measurement itself is checked here; the real disk's figure is checked against
    // VDiskUtil.
    const auto space = std::filesystem::space(volumes / "trvPSDVDisk");
    const auto stored = Item(kItemUsedSpace);
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, u"3") << "measured again";
    const long long usedMb = std::stoll(Narrow(*stored));
    EXPECT_GT(usedMb, 0);
    EXPECT_LE(uint64_t(usedMb), space.capacity / (1024 * 1024));
}

}  // namespace
}  // namespace tarvos::drivemgr_tests
