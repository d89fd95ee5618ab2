/*
 * Exercises CLoggerManager against a temporary machine root. The tests cover loading a
 * configuration, the level filter, and the "<time> <pid> LEVEL Module: text" line form. They also
 * cover falling back to SetPath when the configuration is missing or refused, size-based rotation,
 * and two forked processes appending to one file. Each test gets a fresh LogMachine, so
 * configuration files and log folders never carry over between tests.
 */
#include "logutil/logger_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "log_test_support.h"
#include "produtil/product_utility.h"

namespace logutil_tests {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;

class Logger : public ::testing::Test {
protected:
    // Config always writes the same path, so each call replaces the configuration an earlier call
    // wrote.
    LogMachine machine_;
};

TEST_F(Logger, ConfiguredLevelsAndLineForm) {
    CLoggerManager log;
    ASSERT_EQ(log.LoadFile(u"C:\\Program Files\\Qarnco\\Tarvos\\DriveMgr.dll",
                           machine_.Config("<QarnLogger level=\"Info\" folder=\"C:\\logs\">"
                                           "<Module name=\"DriveUi\" level=\"Error\"/>"
                                           "</QarnLogger>")),
              1);
    EXPECT_EQ(fs::path(log.FilePath()), machine_.logHost() / "DriveMgr.log");
    log.Info("CofferOpen Start >>>");
    log.Error(u"VDiskUtil failed: 7015");
    // Debug ranks below the configured Info and is dropped, which is why exactly four lines are
    // expected.
    log.Debug("not at this level");
    log.OutputFormatString("%s answered %d", "CofferClose", 7);
    log.Info("two\r\nlines\tand a tab");

    const auto lines = Lines(ReadFileBytes(machine_.logHost() / "DriveMgr.log"));
    ASSERT_EQ(lines.size(), 4u) << ReadFileBytes(machine_.logHost() / "DriveMgr.log");
    EXPECT_TRUE(lines[0].ends_with(" INFO  DriveMgr: CofferOpen Start >>>")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" ERROR DriveMgr: VDiskUtil failed: 7015")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" INFO  DriveMgr: CofferClose answered 7")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(" INFO  DriveMgr: two  lines and a tab")) << lines[3];
    // "2024-05-18 14:03:27.123 <pid> "
    EXPECT_EQ(lines[0][4], '-');
    // "YYYY-MM-DD HH:MM:SS" takes 19 characters, so index 4 is the date's first dash and index 19
    // the dot before the milliseconds.
    EXPECT_EQ(lines[0][19], '.');
    EXPECT_NE(lines[0].find(" " + std::to_string(::getpid()) + " "), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat((machine_.logHost() / "DriveMgr.log").c_str(), &st), 0);
    // The log file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CLoggerManager ui;
    // The module name matches the Module entry, so Error replaces the default Info: the Info line
    // is dropped and only "kept" is written.
    ASSERT_EQ(ui.LoadFile(u"DriveUi", machine_.Config("<QarnLogger folder=\"C:\\logs\">"
                                                      "<Module name=\"DriveUi\" level=\"Error\"/>"
                                                      "</QarnLogger>")),
              1);
    ui.Info("dropped");
    ui.Error("kept");
    EXPECT_EQ(Lines(ReadFileBytes(machine_.logHost() / "DriveUi.log")).size(), 1u);
}

TEST_F(Logger, FallsBackToTheLogFolder) {
    CLoggerManager log;
    EXPECT_EQ(log.LoadFile(u"TrayAgent", u"C:\\Config\\Missing.xml"), 0);
    EXPECT_FALSE(log.IsSetUp());
    log.Info("lost: nowhere to go yet");
    // An unknown level name makes the configuration refused, also 0.
    EXPECT_EQ(log.LoadFile(u"TrayAgent", machine_.Config("<QarnLogger level=\"Loud\"/>")), 0);

    const std::u16string logFolder = ProductUtility::GetPath(ProductUtility::kLogFolder);
    ASSERT_FALSE(logFolder.empty());
    ASSERT_EQ(log.SetPath(logFolder), 1);
    log.Info("after the fallback");
    const fs::path file = fs::path(log.FilePath());
    EXPECT_EQ(file.filename(), "TrayAgent.log");
    const auto lines = Lines(ReadFileBytes(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("TrayAgent: after the fallback"));

    // A configuration without a folder logs into the account's log folder too.
    CLoggerManager configured;
    ASSERT_EQ(configured.LoadFile(u"SetupWizard", machine_.Config("<QarnLogger/>")), 1);
    // A configuration without a folder logs into the same account log folder that ProductUtility
    // reports.
    EXPECT_EQ(fs::path(configured.FilePath()).parent_path(), file.parent_path());
}

TEST_F(Logger, RotatesBySize) {
    CLoggerManager log;
    ASSERT_EQ(log.LoadFile(u"MgrConsole",
                           machine_.Config("<QarnLogger folder=\"C:\\logs\" maxSize=\"4096\" "
                                           "maxFiles=\"3\"/>")),
              1);
    const std::string text(100, 'x');
    // 400 lines of more than 100 bytes each far exceed the four files of 4096 bytes that
    // maxFiles=3 keeps. Rotation must therefore run repeatedly and drop the oldest files, so no
    // ".4" exists.
    for (int i = 0; i < 400; ++i)
        log.Info(text + std::to_string(i));

    const fs::path current = machine_.logHost() / "MgrConsole.log";
    for (const char* name :
         {"MgrConsole.log", "MgrConsole.log.1", "MgrConsole.log.2", "MgrConsole.log.3"}) {
        const fs::path file = machine_.logHost() / name;
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_LE(fs::file_size(file), 4096u) << name;
        for (const auto& line : Lines(ReadFileBytes(file))) {
            // No line may be split across a rotation: each kept file ends with a full CR LF.
            EXPECT_FALSE(line.ends_with("<unterminated>")) << name;
        }
    }
    EXPECT_FALSE(fs::exists(machine_.logHost() / "MgrConsole.log.4"));
    // The newest line is in the current file, the one before the rotation in ".1".
    EXPECT_TRUE(Lines(ReadFileBytes(current)).back().ends_with(text + "399"));
    const auto older = Lines(ReadFileBytes(machine_.logHost() / "MgrConsole.log.1"));
    const auto newer = Lines(ReadFileBytes(current));
    const auto number = [&](const std::string& line) {
        return std::stoi(line.substr(line.rfind('x') + 1));
    };
    // Line numbers continue across the rotation boundary, so no line is lost or duplicated when
    // the file is switched.
    EXPECT_EQ(number(older.back()) + 1, number(newer.front()));
}

TEST_F(Logger, ProcessesShareOneFileWithoutLosingLines) {
    const std::u16string config = machine_.Config(
        "<QarnLogger folder=\"C:\\logs\" file=\"shared.log\" maxSize=\"8192\" maxFiles=\"50\"/>");
    constexpr int kLines = 300;
    auto writer = [&](const char* who) {
        const pid_t pid = ::fork();
        // The parent returns the child's pid. The child logs, then leaves with _exit, which skips
        // the exit handlers and destructors it inherited from the test process.
        if (pid != 0) return pid;
        CLoggerManager log;
        if (log.LoadFile(u"Writer", config) != 1) ::_exit(1);
        for (int i = 0; i < kLines; ++i)
            log.OutputFormatString("%s %d", who, i);
        ::_exit(0);
    };
    const pid_t first = writer("first");
    const pid_t second = writer("second");
    ASSERT_EQ(WaitChild(first), 0);
    ASSERT_EQ(WaitChild(second), 0);
    const auto lines = Lines(AllText(machine_.logHost()));
    size_t firsts = 0, seconds = 0;
    for (const auto& line : lines) {
        EXPECT_FALSE(line.ends_with("<unterminated>"));
        if (line.find("Writer: first ") != std::string::npos) ++firsts;
        if (line.find("Writer: second ") != std::string::npos) ++seconds;
    }
    // Exact counts for each writer show that concurrent appends neither lose nor repeat a line.
    EXPECT_EQ(firsts, size_t(kLines));
    EXPECT_EQ(seconds, size_t(kLines));
}

}  // namespace
}  // namespace logutil_tests
