/*
 * Builds a machine root of the test's own, with its own product folder, and runs MgrConsole.exe in
 * it, either to the end or beside the test, driven over an automation socket. SetUp must run
 * first: it sets TARVOS_ROOT, fills the product folder and runs product setup, and every run's
 * environment points the console at that root, the socket and the probe record. TearDown closes a
 * console still running and unsets the variable. ProbeRecord reads the lines the probe library
 * appends.
 */
#include "console_fixture.h"

#include <fstream>

#include "produtil/product_utility.h"

namespace tarvos::mgrconsole::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void ConsoleProgramTest::SetUp() {
    testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
    product_ = root_.root() / "product";
    // Folders the tests write into are the test's own, never links into the build's product.
    fs::create_directories(product_ / "Config");
    fs::create_directories(product_ / "help");
    // Config and help are skipped because tests write into them, and the console because it is
    // copied below.
    for (const fs::directory_entry& entry : fs::directory_iterator(TARVOS_PRODUCT_FOLDER)) {
        const std::string name = entry.path().filename().string();
        if (name == "Config" || name == "help" || name == "MgrConsole.exe") continue;
        fs::create_symlink(entry.path(), product_ / name);
    }
    // The console's own folder is where its libraries come from: a copy, not a link.
    fs::copy_file(fs::path(TARVOS_PRODUCT_FOLDER) / "MgrConsole.exe", console());
    fs::create_symlink(CONSOLE_PROBE_LIBRARY, product_ / "ConsoleProbe.dll");
    fs::create_symlink(TICKET_PROBE_PROGRAM, product_ / "TicketProbe.exe");

    root_.SetProductFolder(product_);
    // Setup runs only after the product folder is set, so it works on the test's product.
    ASSERT_TRUE(ProductUtility::DoSetup());
    fs::path sockets = root_.root() / "ui";
    fs::create_directory(sockets);
    // Only the owner may use the folder that holds the automation socket.
    fs::permissions(sockets, fs::perms::owner_all);
    socket_ = (sockets / "console.sock").string();
    record_ = root_.root() / "probe-record";
}

void ConsoleProgramTest::TearDown() {
    if (running_) {
        // Dropping the future waits for the program, so the window is closed first to keep that
        // wait short.
        if (ui_ && ui_->Connected()) ui_->CloseWindow(kWindow);
        running_->wait_for(60s);
        running_.reset();
    }
    ::unsetenv("TARVOS_ROOT");
}

void ConsoleProgramTest::WriteConfig(const std::string& text) {
    testing::WriteFileBytes(product_ / "Config" / "QarnMgtConsoleConfig.xml", text);
}

testing::Environment ConsoleProgramTest::ConsoleEnvironment(
    const testing::Environment& extra) const {
    // The extra variables are applied last, after the root, platform, socket and record variables.
    testing::Environment environment = testing::WithVariables(
        testing::MachineRootEnvironment(root_.root()),
        {"QT_QPA_PLATFORM=" + QtPlatform(), "TARVOS_UI_AUTOMATION=" + socket_,
         "CONSOLE_PROBE_RECORD=" + record_.string()});
    return testing::WithVariables(environment, extra);
}

testing::ProgramResult ConsoleProgramTest::RunConsole(const std::vector<std::string>& arguments,
                                                      const testing::Environment& extra) {
    testing::RunOptions options;
    options.environment = ConsoleEnvironment(extra);
    options.timeout = 60s;
    return testing::RunProgram(console(), arguments, options);
}

void ConsoleProgramTest::StartConsole(const testing::Environment& extra) {
    testing::RunOptions options;
    options.environment = ConsoleEnvironment(extra);
    options.timeout = 120s;
    const fs::path program = console();
    // The program and options are captured by value because the thread outlives this call's
    // locals.
    running_.emplace(std::async(std::launch::async, [program, options] {
        return testing::RunProgram(program, {}, options);
    }));
    ui_.emplace();
    // A failed ASSERT ends StartConsole early, and the test goes on unless it checks for failure
    // itself.
    ASSERT_TRUE(Connect(*ui_)) << ui_->LastError();
    ASSERT_TRUE(ui_->WaitForWindow(kWindow, 15s)) << ui_->LastError();
}

int ConsoleProgramTest::CloseConsole() {
    EXPECT_TRUE(ui_->CloseWindow(kWindow)) << ui_->LastError();
    // Gives -1 when no console is running or it has not ended within 60 s. running_ is then kept,
    // so TearDown waits again.
    if (!running_ || running_->wait_for(60s) != std::future_status::ready) return -1;
    const testing::ProgramResult result = running_->get();
    running_.reset();
    ui_.reset();
    return result.exitCode;
}

bool ConsoleProgramTest::Connect(uiframe::AutomationClient& client) {
    return client.Connect(socket_, 15s);
}

std::vector<std::string> ConsoleProgramTest::ProbeRecord() const {
    std::vector<std::string> lines;
    std::ifstream file(record_);
    // A missing record file gives an empty list.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace tarvos::mgrconsole::test
