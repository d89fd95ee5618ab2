/*
 * Builds each test's own product folder and runs the wizard in it. SetUp links most of the built
 * product's files, copies Layout so it can add the Probe_Page frame, copies the wizard, links the
 * probe library, writes a recording MgrConsole.exe and the two-page configuration, and prepares a
 * private folder for the automation socket. StartWizard runs the wizard on another thread and
 * connects ui_ to its window; WaitForEnd, TakeRecord and IsSetUp read the results; TearDown ends a
 * wizard that is still running. SetUp must run before every other method, and StartWizard before
 * any use of ui_.
 */
#include "wizard_fixture.h"

#include <fstream>

#include "produtil/product_utility.h"

namespace tarvos::setupwizard::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each kind is numbered from 1 without gaps, because the reader stops at the first gap.
const char kTwoPageConfig[] =
    "B1Module=WizardProbe.dll\nB1Proc=Probe_Before\n"
    "P1Name=Initial_Step_MasterPswd\nP1Module=WizardProbe.dll\nP1ShowProc=PageA_Show\n"
    "P1CheckProc=PageA_Check\nP1SaveProc=PageA_Save\n"
    "P2Name=Initial_Step_Coffer\nP2Module=WizardProbe.dll\nP2ShowProc=PageB_Show\n"
    "P2CheckProc=PageB_Check\nP2SaveProc=PageB_Save\n"
    "F1Module=WizardProbe.dll\nF1Proc=Probe_Finish\n";

namespace {

// The stand-in pages' frame, added to the product's layout of the test.
constexpr char kProbeFrame[] = R"(  <Frame name="Probe_Page" width="500" height="330">
    <Label name="Probe_Page_Title" x="20" y="16" width="460" height="28" text="A page of a module"/>
    <Label name="Probe_Page_Name" x="20" y="56" width="460" height="28" text="Page"/>
  </Frame>
</FrameLayout>
)";

}  // namespace

void WizardProgramTest::SetUp() {
    testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    // "none" keeps the ticket service step away from systemd.
    root_.WriteMachineSetting("systemctl", "none");
    ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
    product_ = root_.root() / "product";
    fs::create_directories(product_ / "Config");
    // Config, Layout, the wizard and the console are supplied by the test, so they are skipped;
    // every other entry is linked.
    for (const fs::directory_entry& entry : fs::directory_iterator(TARVOS_PRODUCT_FOLDER)) {
        const std::string name = entry.path().filename().string();
        if (name == "Config" || name == "Layout" || name == "SetupWizard.exe" ||
            name == "MgrConsole.exe") {
            continue;
        }
        fs::create_symlink(entry.path(), product_ / name);
    }
    // Layout is copied rather than linked because FrameLayout.XML is edited next, and editing
    // through a link would change the built product.
    fs::copy(fs::path(TARVOS_PRODUCT_FOLDER) / "Layout", product_ / "Layout",
             fs::copy_options::recursive);
    const fs::path layout = product_ / "Layout" / "FrameLayout.XML";
    std::string text = testing::ReadFileBytes(layout);
    // Replaces the last closing tag with the probe frame followed by that tag again, so the frame
    // becomes the layout's last child. If the tag is missing, rfind gives npos and replace throws
    // std::out_of_range.
    text.replace(text.rfind("</FrameLayout>"), std::string("</FrameLayout>").size(), kProbeFrame);
    testing::WriteFileBytes(layout, text);
    // The wizard loads its modules from its own folder: a copy, not a link.
    fs::copy_file(fs::path(TARVOS_PRODUCT_FOLDER) / "SetupWizard.exe", wizard());
    fs::create_symlink(WIZARD_PROBE_LIBRARY, product_ / "WizardProbe.dll");
    probe_ = root_.root() / "probe";
    fs::create_directories(probe_);
    testing::WriteShellScript(product_ / "MgrConsole.exe",
                              "echo MgrConsole \"$@\" >> \"$WIZARD_PROBE_DIR/record\"\n");
    WriteConfig(kTwoPageConfig);

    root_.SetProductFolder(product_);
    fs::path sockets = root_.root() / "ui";
    fs::create_directory(sockets);
    // Only the owner may reach the folder that holds the automation socket.
    fs::permissions(sockets, fs::perms::owner_all);
    socket_ = (sockets / "wizard.sock").string();
}

void WizardProgramTest::TearDown() {
    if (running_) {
        // The same session change the session test uses to end the wizard at once, so the wait
        // below does not have to run out.
        if (ui_ && ui_->Connected()) ui_->SessionChange(kWindow, 7);
        // Waits at most 60 seconds; the program's result is dropped.
        running_->wait_for(60s);
        running_.reset();
    }
    ::unsetenv("TARVOS_ROOT");
}

void WizardProgramTest::WriteConfig(const std::string& text) {
    testing::WriteFileBytes(product_ / "Config" / "SetupWizardConfig.xml", text);
}

void WizardProgramTest::SetCheckAnswer(const std::string& page, int answer) {
    testing::WriteFileBytes(probe_ / (page + ".check"), std::to_string(answer));
}

testing::Environment WizardProgramTest::WizardEnvironment() const {
    return testing::WithVariables(
        testing::MachineRootEnvironment(root_.root()),
        {"QT_QPA_PLATFORM=" + QtPlatform(), "TARVOS_UI_AUTOMATION=" + socket_,
         "WIZARD_PROBE_DIR=" + probe_.string()});
}

testing::ProgramResult WizardProgramTest::RunWizard() {
    testing::RunOptions options;
    options.environment = WizardEnvironment();
    options.timeout = 60s;
    return testing::RunProgram(wizard(), {}, options);
}

void WizardProgramTest::StartWizard() {
    testing::RunOptions options;
    options.environment = WizardEnvironment();
    options.timeout = 120s;
    const fs::path program = wizard();
    // program and options are captured by value because the lambda runs on another thread after
    // this function has returned.
    running_.emplace(std::async(std::launch::async, [program, options] {
        return testing::RunProgram(program, {}, options);
    }));
    ui_.emplace();
    // Connecting and waiting for the window may each take up to 15 seconds; if either fails, the
    // test stops here and TearDown deals with running_.
    ASSERT_TRUE(ui_->Connect(socket_, 15s)) << ui_->LastError();
    ASSERT_TRUE(ui_->WaitForWindow(kWindow, 15s)) << ui_->LastError();
}

int WizardProgramTest::WaitForEnd() {
    // Gives -1 when nothing is running or the wizard has not ended within 60 seconds; running_ is
    // then kept, so TearDown waits again.
    if (!running_ || running_->wait_for(60s) != std::future_status::ready) return -1;
    const testing::ProgramResult result = running_->get();
    running_.reset();
    ui_.reset();
    return result.exitCode;
}

std::vector<std::string> WizardProgramTest::TakeRecord() {
    std::vector<std::string> lines;
    {
        std::ifstream file(probe_ / "record");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
    }
    fs::remove(probe_ / "record");
    return lines;
}

bool WizardProgramTest::IsSetUp() const {
    return ProductUtility::IsReady(false) == ProductUtility::kReady;
}

void WizardProgramTest::NextToFinish(int pages) {
    // Runs pages + 1 times: one Next leaves the welcome page, then one Next per page, so two pages
    // take three clicks.
    for (int i = 0; i <= pages; ++i)
        ASSERT_TRUE(ui_->Click(kWindow, "btn_Next")) << ui_->LastError();
    ASSERT_EQ(ui_->Text(kWindow, "btn_Cancel"), "Finish");
}

}  // namespace tarvos::setupwizard::test
