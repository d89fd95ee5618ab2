// The super-password use log.

#include "spw_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

// Checks the super-password log, a text file of one-letter kind records ('u' for a use, 'c' for a
// change) followed by a time and date. HT_WriteLastSPWUseChgTime appends a record and keeps the
// log at 500 lines, dropping the oldest record of the new record's kind, or the oldest record when
// that kind has none. HT_GetLastSPWLogTime reports the last use and the last change without their
// kind letter. Lines splits a log into records whatever its line ends, and the fixture makes the
// log folder, which the failure test removes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return so logs written with CRLF and with LF compare as the same
        // records.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class SpwLogTest : public HostEnvTest {
protected:
    SpwLogTest() { std::filesystem::create_directories(ProductFolder() / "log"); }
    std::filesystem::path Log() const { return ProductFolder() / "log" / "SPWUseRecord.log"; }
    std::vector<std::string> Records() const { return Lines(testing::ReadFileBytes(Log())); }
};

TEST(SpwRecord, IsKindTimeAndDate) {
    std::tm t{};
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 27;
    // std::tm counts years from 1900 and months from zero, so this is 2009/05/18.
    t.tm_year = 109;
    t.tm_mon = 4;
    t.tm_mday = 18;
    EXPECT_EQ(hostenv::SpwRecord('u', t), "u14:03:27, 2009/05/18");
    EXPECT_EQ(hostenv::SpwRecord('c', t), "c14:03:27, 2009/05/18");
}

TEST_F(SpwLogTest, UsesAndChangesAreRecordedAndTheLastOfEachIsReported) {
    // Argument 1 records a use ('u'); 2 and 0 both record a change ('c'), as the records below
    // show.
    ASSERT_EQ(HT_WriteLastSPWUseChgTime(1), 0);
    ASSERT_EQ(HT_WriteLastSPWUseChgTime(2), 0);
    ASSERT_EQ(HT_WriteLastSPWUseChgTime(0), 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    const std::regex form("[uc]\\d\\d:\\d\\d:\\d\\d, \\d{4}/\\d\\d/\\d\\d");
    for (const std::string& record : records)
        EXPECT_TRUE(std::regex_match(record, form)) << record;
    EXPECT_EQ(records[0][0], 'u');
    EXPECT_EQ(records[1][0], 'c');
    EXPECT_EQ(records[2][0], 'c');

    char lastUse[100];
    char lastChange[100];
    ASSERT_EQ(HT_GetLastSPWLogTime(lastUse, lastChange), 0);
    EXPECT_EQ(std::string(lastUse), records[0].substr(1));
    // The reports are the newest record of each kind without its leading letter; the newest change
    // is the third record.
    EXPECT_EQ(std::string(lastChange), records[2].substr(1));
}

TEST_F(SpwLogTest, The501stUseReplacesTheOldestUseAndKeepsEveryChange) {
    std::string content;
    for (int i = 0; i < 500; ++i) {
        // Changes at every tenth place, uses numbered so that each is recognisable.
        const char kind = i % 10 == 0 ? 'c' : 'u';
        // The numbers make each record unique. i = 0, 10, 20 and so on give 50 changes, such as
        // "c1000", and the rest are uses.
        content += kind + std::to_string(1000 + i) + "\r\n";
    }
    testing::WriteFileBytes(Log(), content);

    ASSERT_EQ(HT_WriteLastSPWUseChgTime(1), 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 500u);
    // The oldest use, u1001, is dropped even though c1000 is older, so the count stays 500 with
    // all 50 changes kept.
    EXPECT_EQ(std::count(records.begin(), records.end(), "u1001"), 0);  // the oldest use
    EXPECT_EQ(records.front(), "c1000");
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) { return r[0] == 'c'; }),
              50);
    EXPECT_EQ(records.back()[0], 'u');
    // With u1001 gone, u1002 moves up to follow c1000, and the new use is appended last.
    EXPECT_EQ(records[1], "u1002");
}

TEST_F(SpwLogTest, AFullLogWithoutThatKindDropsItsOldestRecord) {
    std::string content;
    for (int i = 0; i < 500; ++i)
        content += "u" + std::to_string(i) + "\n";
    testing::WriteFileBytes(Log(), content);
    ASSERT_EQ(HT_WriteLastSPWUseChgTime(2), 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 500u);
    // No change exists to drop, so the oldest record of any kind, "u0", makes room for the new
    // change.
    EXPECT_EQ(records.front(), "u1");
    EXPECT_EQ(records.back()[0], 'c');
}

TEST_F(SpwLogTest, EmptyLinesAreDroppedOnRewrite) {
    // Two empty lines between the records. They vanish on rewrite, leaving u1, c2 and the new
    // record.
    testing::WriteFileBytes(Log(), "u1\r\n\r\n\nc2\n");
    ASSERT_EQ(HT_WriteLastSPWUseChgTime(1), 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], "u1");
    EXPECT_EQ(records[1], "c2");
}

TEST_F(SpwLogTest, AMissingLogIsCreatedEmptyAndTheOutputsAreLeftAlone) {
    char lastUse[100] = "before";
    char lastChange[100] = "before";
    // With no log file the call answers 0, creates an empty log and does not write to either
    // output.
    EXPECT_EQ(HT_GetLastSPWLogTime(lastUse, lastChange), 0);
    EXPECT_STREQ(lastUse, "before");
    EXPECT_STREQ(lastChange, "before");
    EXPECT_TRUE(std::filesystem::exists(Log()));
    EXPECT_EQ(std::filesystem::file_size(Log()), 0u);

    // An existing log clears both outputs, even when a kind has no record.
    testing::WriteFileBytes(Log(), "u12:00:00, 2020/01/01\r\n");
    EXPECT_EQ(HT_GetLastSPWLogTime(lastUse, lastChange), 0);
    EXPECT_STREQ(lastUse, "12:00:00, 2020/01/01");
    EXPECT_STREQ(lastChange, "");
}

TEST_F(SpwLogTest, FailuresAnswerOneOrTheInstallationFolderStatus) {
    std::filesystem::remove_all(ProductFolder() / "log");
    // With the log folder removed the write fails and answers 1, as does a null output pointer.
    EXPECT_EQ(HT_WriteLastSPWUseChgTime(1), 1);
    char a[100], b[100];
    EXPECT_EQ(HT_GetLastSPWLogTime(nullptr, b), 1);
    DeleteValue(registry::Root::kCurrentUser, kSuiteKey, u"sSystemDir");
    // The log's folder is found through sSystemDir, so without it both calls answer that read's
    // HT_E_NOT_FOUND instead of 1.
    EXPECT_EQ(HT_WriteLastSPWUseChgTime(1), HT_E_NOT_FOUND);
    EXPECT_EQ(HT_GetLastSPWLogTime(a, b), HT_E_NOT_FOUND);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
