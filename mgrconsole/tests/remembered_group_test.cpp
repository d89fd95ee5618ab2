// The remembered group in the account's product database.

#include "remembered_group.h"

#include <gtest/gtest.h>

#include "produtil/db_utility.h"
#include "testing/temp_machine_root.h"

namespace tarvos::mgrconsole {
namespace {

// Each test gets a fresh machine root, and TARVOS_ROOT points at it from SetUp until TearDown, so
// the database the tests touch starts without the ApConfig table and no test sees another's rows.
class RememberedGroupTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TARVOS_ROOT", root_.root().c_str(), 1); }
    void TearDown() override { ::unsetenv("TARVOS_ROOT"); }
    testing::TempMachineRoot root_;
};

TEST_F(RememberedGroupTest, StoresAndReadsTheOpenGroup) {
    EXPECT_EQ(ReadRememberedGroup(), 1);  // no table yet
    struct Case {
        int stored;
        int read;
    };
    // 0 (none open) is stored as 1; above 5 nothing is stored.
    for (const Case c : {Case{3, 3}, Case{5, 5}, Case{0, 1}, Case{4, 4}, Case{6, 4}, Case{7, 4}}) {
        StoreRememberedGroup(c.stored);
        EXPECT_EQ(ReadRememberedGroup(), c.read) << c.stored;
    }
    DBUtility database;
    // Every store updates one row rather than adding a row per call.
    EXPECT_EQ(database.Execute_string(u"select count(*) from ApConfig;"), u"1");
}

TEST_F(RememberedGroupTest, ValuesOutOfRangeOpenGroupOne) {
    DBUtility database;
    database.Execute(u"create table ApConfig (ApName, ApTag);");
    database.Execute(u"insert into ApConfig (ApName, ApTag) values ('VX_Console', '2');");
    EXPECT_EQ(ReadRememberedGroup(), 2);
    // Each tag is above 5, zero, negative, not a number or empty; every one reads as 1, unlike the
    // valid '2' read just before.
    for (const char16_t* tag : {u"7", u"0", u"-1", u"x", u"", u"12"}) {
        database.Execute(u"update ApConfig set ApTag = ? where ApName = 'VX_Console';", {tag});
        EXPECT_EQ(ReadRememberedGroup(), 1);
    }
}

}  // namespace
}  // namespace tarvos::mgrconsole
