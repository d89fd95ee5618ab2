/*
 * Tests the key/value list: loading a configuration whose xml element holds a TEXT element, taking
 * each child that has both a keyname and a value attribute, and looking values up by key ignoring
 * case. Refused inputs, failed file loads and direct appends are checked too.
 */
#include "sensor_config/key_value_list.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_machine_root.h"

namespace tarvos::ticketsvc {
namespace {

// Covers an element not named Item, single quotes, an escaped ampersand, non-ASCII text, a key
// repeated in another case, entries missing an attribute, an entry inside a CDATA section and an
// empty value.
constexpr std::string_view kConfig =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<TEXT>\r\n"
    "  <Item keyname=\"I1SensorPid\" value=\"USB\\VID_147E&amp;PID_2016\"/>\r\n"
    "  <Anything keyname='I1DllName' value='vendor.dll'/>\r\n"
    "  <Item keyname=\"Model\" value=\"Lecteur \xC3\xA9paisseur \xF0\x9F\x94\x92\"/>\r\n"
    "  <Item keyname=\"i1sensorpid\" value=\"second\"/>\r\n"
    "  <Item keyname=\"NoValue\"/>\r\n"
    "  <Item value=\"no key\"/>\r\n"
    "  <![CDATA[<Item keyname=\"InClear\" value=\"x\"/>]]>\r\n"
    "  <Item keyname=\"Empty\" value=\"\"/>\r\n"
    "</TEXT>\r\n";

TEST(KeyValueList, ReadsEveryEntryWithKeyAndValue) {
    CMuiImplLU list;
    ASSERT_TRUE(list.LoadXml(kConfig));
    EXPECT_TRUE(list.IsLoaded());
    // Five: the repeated key counts, while the two entries missing an attribute and the one inside
    // CDATA add nothing.
    EXPECT_EQ(list.Size(), 5u);

    // Keys match ignoring case; the first pair wins.
    EXPECT_EQ(list.Value(u"I1SensorPid"), u"USB\\VID_147E&PID_2016");
    EXPECT_EQ(list.Value(u"I1SENSORPID"), u"USB\\VID_147E&PID_2016");
    EXPECT_EQ(list.Value(u"i1dllname"), u"vendor.dll");
    EXPECT_EQ(list.Value(u"Model"), u"Lecteur \u00E9paisseur \U0001F512");
    EXPECT_EQ(list.Value(u"Empty"), u"");
    // Absent keys, and entries without both attributes, give the empty string.
    for (std::u16string_view key : {u"NoValue", u"no key", u"InClear", u"I1Sensor", u""}) {
        EXPECT_EQ(list.Value(key), u"") << std::string(key.begin(), key.end());
    }
}

TEST(KeyValueList, RefusesWhatIsNotAConfigurationFile) {
    // The unterminated quote makes the parser fail; the other three parse but have no TEXT inside
    // an xml element, since "<xml/>" closes itself.
    const std::pair<const char*, std::string_view> cases[] = {
        {"empty", ""},
        {"not XML", "<TEXT><Item keyname=\"a\" value=\"b></TEXT>"},
        {"no xml element", "<TEXT><Item keyname=\"a\" value=\"b\"/></TEXT>"},
        {"xml without TEXT", "<?xml version=\"1.0\"?><Strings/>"},
        {"TEXT beside xml, not in it", "<xml/><TEXT><Item keyname=\"a\" value=\"b\"/></TEXT>"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        CMuiImplLU list;
        EXPECT_FALSE(list.LoadXml(bytes));
        EXPECT_FALSE(list.IsLoaded());
    }
}

TEST(KeyValueList, AnEmptyTextElementLoadsAnEmptyList) {
    CMuiImplLU list;
    // Loading succeeds with no pairs, so being loaded does not depend on having entries.
    EXPECT_TRUE(list.LoadXml("<xml><TEXT/></xml>"));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Size(), 0u);
}

TEST(KeyValueList, LoadsFromAWindowsPath) {
    testing::TempMachineRoot machine;
    testing::WriteFileBytes(machine.work() / "sensors.xml", kConfig);
    testing::WriteFileBytes(machine.work() / "empty.xml", "");

    CMuiImplLU list;
    // The list is given Windows-style paths inside the temporary machine root.
    ASSERT_TRUE(list.LoadFile(machine.workWin() + u"\\sensors.xml"));
    EXPECT_EQ(list.Value(u"I1DllName"), u"vendor.dll");

    // A failed load leaves the list as it was.
    EXPECT_FALSE(list.LoadFile(machine.workWin() + u"\\empty.xml"));
    EXPECT_FALSE(list.LoadFile(machine.workWin() + u"\\missing.xml"));
    EXPECT_FALSE(list.LoadFile(machine.workWin()));
    // A UNC path is refused as well.
    EXPECT_FALSE(list.LoadFile(u"\\\\server\\share\\sensors.xml"));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Value(u"I1DllName"), u"vendor.dll");
}

TEST(KeyValueList, GrowsPastItsAllocationStep) {
    CMuiImplLU list;
    for (int i = 0; i < 2500; ++i) {
        const std::string text = std::to_string(i);
        list.Append(u"key" + std::u16string(text.begin(), text.end()),
                    std::u16string(text.begin(), text.end()));
    }
    EXPECT_EQ(list.Size(), 2500u);
    EXPECT_EQ(list.Value(u"KEY0"), u"0");
    EXPECT_EQ(list.Value(u"key1024"), u"1024");
    EXPECT_EQ(list.Value(u"key2499"), u"2499");
    // Append alone does not count as loading.
    EXPECT_FALSE(list.IsLoaded());
}

}  // namespace
}  // namespace tarvos::ticketsvc
