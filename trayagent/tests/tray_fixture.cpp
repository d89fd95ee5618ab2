/*
 * Each test gets a temporary machine: a drives file mapping C: to a folder under the root and Z:
 * to the host's root, environment variables that point the product at that root and the plug-in at
 * a log, and a product folder that links the built Layout and Language folders and holds shell
 * scripts named like the tray's programs. Tests write a configuration under C: and read it back
 * through its Windows path. The scripts and the plug-in append to the same log, which LogLines
 * reads and WaitForLogLine polls while pumping Qt events.
 */
#include "tray_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/accounts.h"
#include "platform/text.h"
#include "produtil/product_utility.h"

namespace tarvos::trayagent::test {

// The condition is checked before any waiting, so one that already holds returns true at once.
// Each pass handles events for up to 20 ms, so the time-out can be overrun by about one pass.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

std::u16string WindowsPathOfHost(const fs::path& host) {
    // This relies on the drives file mapping Z: to "/": "/opt/t/p.dll" becomes "Z:/opt/t/p.dll"
    // and then "Z:\opt\t\p.dll".
    std::u16string path = u"Z:" + platform::Utf8ToWide(host.string());
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

void TrayProductTest::SetUp() {
    // The "drive_c" folder backs C:, and product() lies inside it; Z: exposes the whole host so
    // WindowsPathOfHost can reach files outside the root.
    testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
    log_ = root_.root() / "calls.log";
    ::setenv("TARVOS_TRAY_PLUGIN_LOG", log_.c_str(), 1);
    platform::EnsureProfile(platform::CurrentAccount());

    fs::create_directories(product() / "Config");
    // These are links rather than copies, so each test sees the built product's files without
    // staging them again.
    fs::create_directory_symlink(fs::path(TARVOS_PRODUCT_FOLDER) / "Layout", product() / "Layout");
    fs::create_directory_symlink(fs::path(TARVOS_PRODUCT_FOLDER) / "Language",
                                 product() / "Language");
    // The braces group the three printf calls into one append. For example, DriveProxy.exe run
    // with "/open x" writes "started DriveProxy.exe /open x". Arguments are joined by single
    // spaces, so one argument that contains a space reads the same as two.
    const std::string recorder =
        "{ printf 'started %s' \"${0##*/}\"; for a in \"$@\"; do printf ' %s' \"$a\"; done; "
        "printf '\\n'; } >> '" +
        log_.string() + "'\n";
    for (const char* program : {"DriveProxy.exe", "MgrConsole.exe", "SetupWizard.exe"})
        testing::WriteShellScript(product() / program, recorder);
}

// Both variables are cleared so that a later test, or a plain TEST, does not see this test's root
// or log.
void TrayProductTest::TearDown() {
    ::unsetenv("TARVOS_TRAY_PLUGIN_LOG");
    ::unsetenv("TARVOS_ROOT");
}

void TrayProductTest::SetUpSuite() {
    ASSERT_TRUE(ProductUtility::DoSetup());
}

void TrayProductTest::WriteConfig(const std::string& text) {
    testing::WriteFileBytes(product() / "Config" / "QarnTSRConfig.xml", text);
}

std::optional<TrayConfig> TrayProductTest::ReadConfig(const std::string& text) {
    WriteConfig(text);
    // This is the same C: path the resident reads, and the drives file resolves it to product() /
    // "Config".
    return ReadTrayConfig(u"C:\\Program Files\\Qarnco\\Tarvos\\Config\\QarnTSRConfig.xml");
}

std::string TrayProductTest::PluginLines(int number, const std::string& initProc) {
    const std::string p = "P" + std::to_string(number);
    // For example, PluginLines(2) yields five lines, P2Name=Recorder2 through
    // P2NotifyProc=Plugin_Notify, with the module given as the Z: path of the recording plug-in.
    return p + "Name=Recorder" + std::to_string(number) + "\n" + p +
           "Module=" + platform::WideToUtf8(WindowsPathOfHost(TARVOS_FAKE_TRAY_PLUGIN)) + "\n" + p +
           "InitProc=" + initProc + "\n" + p + "UninitProc=Plugin_Uninit\n" + p +
           "NotifyProc=Plugin_Notify\n";
}

std::vector<std::string> TrayProductTest::LogLines() const {
    std::vector<std::string> lines;
    // If nothing has written the log yet, the stream fails to open and the result is empty.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool TrayProductTest::WaitForLogLine(const std::string& line,
                                     std::chrono::milliseconds timeout) const {
    // The whole log is reread on every poll, and a line matches only if it is exactly equal, with
    // no partial match.
    return PumpUntil(
        [&] {
            const auto lines = LogLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

}  // namespace tarvos::trayagent::test
