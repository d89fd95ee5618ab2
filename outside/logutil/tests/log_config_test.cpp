/*
 * Checks ParseLogConfig and ExpandFileName. A full configuration fills every field and gives
 * per-module levels, and an empty root gives the defaults. Malformed or out-of-range inputs are
 * refused with a reason. File patterns expand %module% and %pid% but refuse any name that would
 * leave the log folder.
 */
#include "log_config.h"

#include <gtest/gtest.h>

namespace logutil {
namespace {

TEST(LogConfig, FullConfiguration) {
    // The XML declaration and comment before the root are accepted. Each Module entry overrides
    // the root level for that name, and an unlisted module such as TrayAgent falls back to the
    // root level Error.
    const auto config = ParseLogConfig(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- the suite's trace log -->\n"
        "<QarnLogger level=\"Error\" file=\"%module%-%pid%.log\" folder=\"C:\\Logs\"\n"
        "            maxSize=\"4096\" maxFiles=\"3\">\n"
        "  <Module name=\"DriveMgr\" level=\"Debug\"/>\n"
        "  <Module name=\"DriveUi\" level=\"Off\"></Module>\n"
        "</QarnLogger>\n");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->level, Level::kError);
    EXPECT_EQ(config->filePattern, "%module%-%pid%.log");
    EXPECT_EQ(config->folder, u"C:\\Logs");
    EXPECT_EQ(config->maxSize, 4096u);
    EXPECT_EQ(config->maxFiles, 3u);
    EXPECT_EQ(config->LevelOf("DriveMgr"), Level::kDebug);
    EXPECT_EQ(config->LevelOf("DriveUi"), Level::kOff);
    EXPECT_EQ(config->LevelOf("TrayAgent"), Level::kError);
}

TEST(LogConfig, DefaultsOfAnEmptyRoot) {
    const auto config = ParseLogConfig("<QarnLogger/>");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->level, Level::kInfo);
    EXPECT_EQ(config->filePattern, "%module%.log");
    EXPECT_TRUE(config->folder.empty());
    // The default size limit is 1u << 20, which is 1048576 bytes.
    EXPECT_EQ(config->maxSize, 1u << 20);
    EXPECT_EQ(config->maxFiles, 5u);
}

TEST(LogConfig, RefusedConfigurations) {
    // The refused cases cover these inputs: empty text, a foreign or unclosed root, and a level
    // name in the wrong case ("info" is refused while "Info" is accepted elsewhere). They also
    // cover a size below or above the accepted range (4096 passes), a size with a unit suffix,
    // maxFiles of 0 or 100, and an unknown attribute. The rest are an empty file pattern, a Module
    // missing name or level, nested or unknown children, text content, a DOCTYPE with entities,
    // and two roots.
    const char* cases[] = {
        "",
        "not xml",
        "<Logger/>",
        "<QarnLogger>",
        "<QarnLogger level=\"Verbose\"/>",
        "<QarnLogger level=\"info\"/>",
        "<QarnLogger maxSize=\"100\"/>",
        "<QarnLogger maxSize=\"2000000000\"/>",
        "<QarnLogger maxSize=\"12kB\"/>",
        "<QarnLogger maxFiles=\"0\"/>",
        "<QarnLogger maxFiles=\"100\"/>",
        "<QarnLogger colour=\"red\"/>",
        "<QarnLogger file=\"\"/>",
        "<QarnLogger><Module name=\"A\"/></QarnLogger>",
        "<QarnLogger><Module level=\"Info\"/></QarnLogger>",
        "<QarnLogger><Other/></QarnLogger>",
        "<QarnLogger><Module name=\"A\" level=\"Info\"><Module name=\"B\" level=\"Info\"/></Module>"
        "</QarnLogger>",
        "<QarnLogger>text</QarnLogger>",
        "<!DOCTYPE QarnLogger [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<QarnLogger file=\"&b;\"/>",
        "<QarnLogger/><QarnLogger/>",
    };
    for (const char* xml : cases) {
        std::string why;
        // Both checks are needed: a refusal must also fill the reason, so an empty why fails the
        // case even when parsing returned nothing.
        EXPECT_FALSE(ParseLogConfig(xml, &why)) << xml;
        EXPECT_FALSE(why.empty()) << xml;
    }
}

TEST(LogConfig, FileNamesStayInTheFolder) {
    EXPECT_EQ(ExpandFileName("%module%.log", "DriveMgr", 42), "DriveMgr.log");
    EXPECT_EQ(ExpandFileName("%module%-%pid%.log", "DriveMgr", 42), "DriveMgr-42.log");
    EXPECT_EQ(ExpandFileName("trace.log", "X", 1), "trace.log");
    // Separators, "." or "..", and an empty result all yield nullopt, so an expanded name can only
    // name a file directly inside the folder.
    for (const char* pattern : {"../x.log", "a/b.log", "a\\b.log", "..", ".", ""}) {
        EXPECT_EQ(ExpandFileName(pattern, "X", 1), std::nullopt) << pattern;
    }
}

}  // namespace
}  // namespace logutil
