// SealStub.exe as a recipient runs it: a self-decrypting file made by the command line or by the
// owner's key store, opened through the stub's own dialog or through AuthGate, driven over the UI
// automation channel of each program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "authgate/auth_gate.h"
#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/com/initialize.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "stub_texts.h"
#include "testing/installed_product.h"
#include "testing/temp_machine_root.h"
#include "uiframe/automation_client.h"

namespace tarvos::sealstub {
namespace {

namespace com = platform::com;
using namespace std::chrono_literals;

// kIdOk, kIdYes and kIdNo are the button ids given to AnswerMessageBox.
constexpr char kDialog[] = "102";
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
const std::filesystem::path kProduct = TARVOS_PRODUCT_FOLDER;

// Each test installs the product for the current account in a fresh machine root, calls
// BC_CreateMarsterAndRandomKey with Master99, the password the AuthGate test types as the owner's
// master password, and writes report.txt and the password file.
class StubProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        testing::InstallProductForCurrentAccount(root_, kProduct);
        // A failed install stops the test here.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(BC_CreateMarsterAndRandomKey("Master99"), BC_OK);
        testing::WriteFileBytes(root_.work() / "report.txt", "the quarterly figures");
        // The file holds a trailing newline, yet the dialog tests open the sealed file with
        // Secret12 alone.
        testing::WriteFileBytes(root_.work() / "password.txt", "Secret12\n");
    }

    // Variables set during a test are removed; QT_QPA_PLATFORM stays set.
    void TearDown() override {
        ::unsetenv("TARVOS_UI_AUTOMATION");
        ::unsetenv("TARVOS_ROOT");
        ::unsetenv("LANG");
    }

    // "tarvos encrypt --sfx": C:\work\report.txt.exe, the plain file removed.
    std::filesystem::path SealWithCommandLine() {
        // The plain file is removed after sealing, so a decryption has to recreate it.
        const int status = platform::WaitForProcess(platform::StartProcess(
            kProduct / "tarvos",
            {"encrypt", "--sfx", "--password-file", (root_.work() / "password.txt").string(),
             (root_.work() / "report.txt").string()}));
        EXPECT_EQ(status, 0);
        std::filesystem::remove(root_.work() / "report.txt");
        return root_.work() / "report.txt.exe";
    }

    // A file whose second slot the owner's key store opens.
    std::filesystem::path SealForOwner() {
        // Seals with key store key 0 as the second slot and a 32-byte transcode of Other777 as the
        // first, using the installed template; both buffers come from the libraries and are freed
        // through them.
        const std::u16string folder =
            platform::LocalAppDataFolder(platform::CurrentAccount()) + u"\\Qarnco\\Tarvos\\Data\\";
        RIZU_InitKeyStore(folder.c_str());
        uint32_t length = 0;
        uint32_t error = 0;
        uint8_t* ownKey = RIZU_GetKeyFromKeyStore(0, &length, &error);
        EXPECT_EQ(length, 32u);
        uint32_t status = 0;
        uint8_t* first = ZUZA_PasswordTranscodeA("Other777", 8, 32, &status);
        const uint32_t sealed = ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
            u"C:\\work\\report.txt", nullptr, u"C:\\work\\owner.exe", first, ownKey, 32, nullptr,
            (testing::WindowsPathOfHost(kProduct) + u"\\SealStubTemplate.exe").c_str());
        EXPECT_EQ(sealed, 0u);
        ZUZA_FreeMemory(first);
        RIZU_FreeMemory(ownKey);
        std::filesystem::remove(root_.work() / "report.txt");
        return root_.work() / "owner.exe";
    }

    // Starts the stub for a file with its own automation channel.
    platform::StartedProcess StartStub(const std::filesystem::path& file) {
        // Every stub in a test uses the same socket path, set before StartProcess so the child
        // gets it.
        const std::string socket = (root_.root() / "stub.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket.c_str(), 1);
        platform::StartedProcess process =
            platform::StartProcess(kProduct / "SealStub.exe", {file.string()});
        // A new client replaces the previous one, so each connection goes to the stub just
        // started.
        stub_ = std::make_unique<uiframe::AutomationClient>();
        EXPECT_TRUE(stub_->Connect(socket, 15s)) << stub_->LastError();
        return process;
    }

    // No box within 15 seconds fails the test; what only labels the failure.
    void ExpectQuestionAndAnswer(const char* what, int answer) {
        const auto box = stub_->WaitForMessageBox(15s);
        ASSERT_TRUE(box.has_value()) << what << ": " << stub_->LastError();
        ASSERT_TRUE(stub_->AnswerMessageBox(answer));
    }

    void Screenshot(uiframe::AutomationClient& client, const std::string& window,
                    const std::string& name) {
        // Screenshots are saved only when TARVOS_SCREENSHOT_DIR is set, as <name>.png in that
        // folder.
        if (const char* folder = std::getenv("TARVOS_SCREENSHOT_DIR")) {
            EXPECT_TRUE(client.Screenshot(window, std::string(folder) + "/" + name + ".png"))
                << client.LastError();
        }
    }

    testing::TempMachineRoot root_;
    std::unique_ptr<uiframe::AutomationClient> stub_;
};

// A 13-character password that begins with the real one is refused and writes nothing; then the
// real password decrypts, first into an empty folder and then over the file that pass wrote.
TEST_F(StubProgramTest,
       WithoutAuthGateTheStubsOwnDialogRefusesAThirteenCharacterPasswordThenOpens) {
    const std::filesystem::path sealed = SealWithCommandLine();
    {
        platform::StartedProcess stub = StartStub(sealed);
        ASSERT_TRUE(stub_->WaitForWindow(kDialog, 15s)) << stub_->LastError();
        Screenshot(*stub_, kDialog, "sealstub");
        ASSERT_TRUE(stub_->TypeText(kDialog, "1002", "Secret12abcde"));
        ASSERT_TRUE(stub_->Click(kDialog, "1"));
        const auto box = stub_->WaitForMessageBox(15s);
        ASSERT_TRUE(box.has_value()) << stub_->LastError();
        EXPECT_EQ(box->text, "Wrong password!");
        EXPECT_EQ(box->caption, "Tarvos");
        ASSERT_TRUE(stub_->AnswerMessageBox(kIdOk));
        EXPECT_EQ(platform::WaitForProcess(stub), 0);
        EXPECT_FALSE(std::filesystem::exists(root_.work() / "report.txt"));
    }
    // false runs first, so the second pass finds the report that the first pass wrote.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "output exists" : "first decryption");
        platform::StartedProcess stub = StartStub(sealed);
        ASSERT_TRUE(stub_->WaitForWindow(kDialog, 15s)) << stub_->LastError();
        ASSERT_TRUE(stub_->SetText(kDialog, "1002", "Secret12"));
        ASSERT_TRUE(stub_->Click(kDialog, "1"));
        // Only the second pass is asked to replace; the open question is declined each time.
        if (exists) ExpectQuestionAndAnswer("replace", kIdYes);
        ExpectQuestionAndAnswer("open", kIdNo);
        EXPECT_EQ(platform::WaitForProcess(stub), 0);
        EXPECT_EQ(testing::ReadFileBytes(root_.work() / "report.txt"), "the quarterly figures");
    }
}

// The identifiers in the test's name map to indexes 28 and 0 in the language table; here LANG
// chooses them. Each pass checks the heading and Cancel texts, then Cancel ends the stub with 0.
TEST_F(StubProgramTest, TheDialogSpeaksKoreanFor1042AndEnglishFor1046) {
    const std::filesystem::path sealed = SealWithCommandLine();
    struct Case {
        const char* locale;
        int32_t language;
    };
    for (const Case& c : {Case{"ko_KR.UTF-8", 28}, Case{"pt_BR.UTF-8", 0}}) {
        SCOPED_TRACE(c.locale);
        ::setenv("LANG", c.locale, 1);
        platform::StartedProcess stub = StartStub(sealed);
        ASSERT_TRUE(stub_->WaitForWindow(kDialog, 15s)) << stub_->LastError();
        EXPECT_EQ(stub_->Text(kDialog, "1003").value_or(""),
                  platform::WideToUtf8(StubText(TextId::kHeading, c.language)));
        EXPECT_EQ(stub_->Text(kDialog, "2").value_or(""),
                  platform::WideToUtf8(StubText(TextId::kCancel, c.language)));
        ASSERT_TRUE(stub_->Click(kDialog, "2"));
        EXPECT_EQ(platform::WaitForProcess(stub), 0);
    }
}

// Registers AuthGate per user and creates it through the COM factory with its own automation
// channel; each case seals a file, starts the stub, and types the password into AuthGate's window
// instead of the stub's dialog.
TEST_F(StubProgramTest, ThroughAuthGateAFilePasswordOrTheOwnersMasterPasswordOpensTheFile) {
    ASSERT_EQ(platform::WaitForProcess(
                  platform::StartProcess(kProduct / "AuthGate.exe", {"-RegServerPerUser"})),
              0);
    // AuthGate runs first, with an automation channel of its own; the stub then finds it running.
    const std::string gateSocket = (root_.root() / "gate.sock").string();
    ::setenv("TARVOS_UI_AUTOMATION", gateSocket.c_str(), 1);
    // keepAlive holds the gate for the whole loop and is reset before CoUninitialize.
    ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
    std::unique_ptr<IAuthGate> keepAlive;
    ASSERT_EQ(authgate::CreateAuthGate(keepAlive), com::S_OK);
    uiframe::AutomationClient gate;
    ASSERT_TRUE(gate.Connect(gateSocket, 15s)) << gate.LastError();

    struct Case {
        const char* name;
        bool forOwner;
        const char* password;
    };
    for (const Case& c :
         {Case{"file password", false, "Secret12"}, Case{"master password", true, "Master99"}}) {
        SCOPED_TRACE(c.name);
        // report.txt is written again each round because both sealing helpers delete it; it and
        // the sealed file are removed at the end of the round.
        testing::WriteFileBytes(root_.work() / "report.txt", "the quarterly figures");
        const std::filesystem::path sealed = c.forOwner ? SealForOwner() : SealWithCommandLine();
        platform::StartedProcess stub = StartStub(sealed);
        // The password window belongs to AuthGate, so gate drives it; only the open question comes
        // over the stub's channel.
        ASSERT_TRUE(gate.WaitForWindow("Authentication", 15s)) << gate.LastError();
        ASSERT_TRUE(gate.SetText("Authentication", "EX_PWDEDIT_Auth", c.password));
        ASSERT_TRUE(gate.Click("Authentication", "go_button"));
        ExpectQuestionAndAnswer("open", kIdNo);
        EXPECT_EQ(platform::WaitForProcess(stub), 0);
        EXPECT_EQ(testing::ReadFileBytes(root_.work() / "report.txt"), "the quarterly figures");
        std::filesystem::remove(root_.work() / "report.txt");
        std::filesystem::remove(sealed);
    }
    keepAlive.reset();
    com::CoUninitialize();
}

}  // namespace
}  // namespace tarvos::sealstub
