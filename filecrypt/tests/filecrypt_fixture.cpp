/*
 * Prepares each test's machine and drives the programs under test through their automation
 * channels. SetUp installs the product for the current account in a temporary machine root and
 * creates the master key. It then registers the authentication gate, initialises COM and connects
 * gateUi_ to the gate's own socket. The helpers start FileCrypt.exe with the arguments a file
 * manager's menu would pass. Each start first points TARVOS_UI_AUTOMATION at a socket under the
 * root, so the child opens its channel there. Windows and controls are then reached by their
 * layout names. TearDown releases the gate before COM goes.
 */
#include "filecrypt_fixture.h"

#include <cstdlib>

#include "bulkcipher/bulkcipher.h"
#include "list_file.h"
#include "platform/com/initialize.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/installed_product.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/xapp.h"

namespace tarvos::filecrypt::test {

namespace com = platform::com;

namespace {

// Host folder of the installed product, fixed at build time; every executable, layout and language
// file is resolved under it.
const fs::path kProduct = TARVOS_PRODUCT_FOLDER;

}  // namespace

std::string WindowsPath(const fs::path& host) {
    // Host path to its Windows form, then UTF-8, so it can be compared with the texts the
    // automation channel reports, such as result list rows.
    return platform::WideToUtf8(platform::ToWindowsPath(host));
}

void LoadProductWindows() {
    ASSERT_NE(XApp::InitInstance(), nullptr);
    // LastError is streamed only when loading fails, so the failure message carries the frame
    // manager's reason.
    ASSERT_TRUE(CFrameMgr::LoadFile(platform::ToWindowsPath(kProduct / "Layout/FrameLayout.XML"),
                                    platform::ToWindowsPath(kProduct / "Language/English.lng")))
        << CFrameMgr::LastError();
}

void FileCryptTest::SetUp() {
    ::setenv("QT_QPA_PLATFORM", QtPlatform(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // ASSERT inside this helper only leaves the helper, which is why the next line checks
    // HasFatalFailure to stop SetUp too.
    testing::InstallProductForCurrentAccount(root_, kProduct);
    ASSERT_FALSE(HasFatalFailure());
    // The master password created here is the one tests later expect to open files encrypted with
    // any file password.
    ASSERT_EQ(BC_CreateMarsterAndRandomKey(kMasterPassword), BC_OK);
    fs::create_directories(Work());

    // AuthGate runs first, with an automation channel of its own; FileCrypt finds it running.
    ASSERT_EQ(platform::WaitForProcess(
                  platform::StartProcess(kProduct / "AuthGate.exe", {"-RegServerPerUser"})),
              0);
    // The variable must name gate.sock while the gate is created, because gateUi_ connects there;
    // Start later overwrites it for each FileCrypt.exe run.
    const std::string gateSocket = (root_.root() / "gate.sock").string();
    ::setenv("TARVOS_UI_AUTOMATION", gateSocket.c_str(), 1);
    // Apartment-threaded COM must be up before CreateAuthGate; TearDown's CoUninitialize is its
    // pair.
    ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
    ASSERT_EQ(::authgate::CreateAuthGate(gate_), com::S_OK);
    ASSERT_TRUE(gateUi_.Connect(gateSocket, 15s)) << gateUi_.LastError();
}

void FileCryptTest::TearDown() {
    // The gate object is released while COM is still initialised; after CoUninitialize the release
    // would be invalid.
    gate_.reset();
    com::CoUninitialize();
    ::unsetenv("TARVOS_UI_AUTOMATION");
    ::unsetenv("TARVOS_ROOT");
    ::unsetenv("LANG");
}

std::vector<std::string> FileCryptTest::ListArguments(char option,
                                                      const std::vector<fs::path>& items) {
    // Items become Windows paths in a list file named FileList.txt; for option 'e' the result is
    // {"-e", <list file path>}.
    std::vector<std::u16string> paths;
    for (const fs::path& item : items)
        paths.push_back(platform::ToWindowsPath(item));
    const auto list = shellmenu::WriteListFile(u"FileList.txt", paths);
    EXPECT_TRUE(list.has_value());
    // When writing fails, the EXPECT records it and the list path is empty, so the run still
    // starts and the test fails on what follows.
    return {std::string("-") + option, platform::WideToUtf8(list.value_or(u""))};
}

platform::StartedProcess FileCryptTest::Start(const std::vector<std::string>& arguments,
                                              uiframe::AutomationClient& client,
                                              const std::string& socketName) {
    // A socket name per run lets two FileCrypt.exe processes be driven at once, as with
    // "second.sock".
    const std::string socket = (root_.root() / socketName).string();
    ::setenv("TARVOS_UI_AUTOMATION", socket.c_str(), 1);
    platform::StartedProcess process =
        platform::StartProcess(kProduct / "FileCrypt.exe", arguments);
    // EXPECT rather than ASSERT, so the process is still returned and can be waited for.
    EXPECT_TRUE(client.Connect(socket, 15s)) << client.LastError();
    return process;
}

platform::StartedProcess FileCryptTest::StartUnwatched(const std::vector<std::string>& arguments) {
    ::unsetenv("TARVOS_UI_AUTOMATION");
    // With the variable unset the child opens no channel; it stays unset until the next Start sets
    // it again.
    return platform::StartProcess(kProduct / "FileCrypt.exe", arguments);
}

void FileCryptTest::ChoosePassword(uiframe::AutomationClient& client, const std::string& password) {
    ASSERT_TRUE(client.WaitForWindow("Enc_Password", 15s)) << client.LastError();
    // Both password fields get the same text, so the new password is confirmed.
    ASSERT_TRUE(client.SetText("Enc_Password", "EX_PWDEDIT_New", password)) << client.LastError();
    ASSERT_TRUE(client.SetText("Enc_Password", "EX_PWDEDIT_Confirm", password))
        << client.LastError();
    ASSERT_TRUE(client.Click("Enc_Password", "btn_Ok")) << client.LastError();
}

void FileCryptTest::Authenticate(const std::string& password) {
    // Goes through gateUi_, since the gate's dialog lives in the gate's process, not in
    // FileCrypt.exe's.
    ASSERT_TRUE(gateUi_.WaitForWindow("Authentication", 15s)) << gateUi_.LastError();
    ASSERT_TRUE(gateUi_.SetText("Authentication", "EX_PWDEDIT_Auth", password))
        << gateUi_.LastError();
    ASSERT_TRUE(gateUi_.Click("Authentication", "go_button")) << gateUi_.LastError();
}

void FileCryptTest::EncryptThroughFileCrypt(const std::vector<fs::path>& items) {
    uiframe::AutomationClient client;
    const platform::StartedProcess process = Start(ListArguments('e', items), client);
    ChoosePassword(client, kFilePassword);
    // The run must end with exit code 0 and nothing left to answer; the local client's connection
    // ends with this function.
    EXPECT_EQ(platform::WaitForProcess(process), 0);
}

std::vector<std::string> FileCryptTest::Rows(uiframe::AutomationClient& client,
                                             const std::string& window, const std::string& list) {
    std::vector<std::string> rows;
    // Rows are selected one by one from 0 until selecting fails or the list reports another
    // selection than the row asked for. With 3 rows, row 3 stops the loop and 3 texts are
    // returned.
    for (int row = 0; client.Select(window, list, row); ++row) {
        if (client.Selection(window, list).value_or(-1) != row) break;
        // A row whose text cannot be read is kept as an empty string so the count still matches.
        rows.push_back(client.Text(window, list).value_or(""));
    }
    return rows;
}

void FileCryptTest::Screenshot(uiframe::AutomationClient& client, const std::string& window,
                               const std::string& name) {
    // Screenshots are taken only when the run names a folder; the file is <folder>/<name>.png.
    if (const char* folder = std::getenv("TARVOS_SCREENSHOT_DIR")) {
        EXPECT_TRUE(client.Screenshot(window, std::string(folder) + "/" + name + ".png"))
            << client.LastError();
    }
}

}  // namespace tarvos::filecrypt::test
