// FileCrypt's windows as people meet them, on a desktop of their own (run-gui-test): the engine's
// password window and the result lists shown by FileCrypt.exe, the progress window shown here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "filecrypt_fixture.h"
#include "progress_window.h"
#include "testing/scoped_environment.h"
#include "testing/window_for_people.h"
#include "uiframe/xapp.h"

namespace tarvos::filecrypt::test {
namespace {

using testing::WriteFileBytes;

const char* DesktopPlatform() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // The run's own platform is kept when set; otherwise windows go to an X11 desktop.
    return platform != nullptr ? platform : "xcb";
}

class FileCryptWindowTest : public FileCryptTest {
protected:
    // SetUp passes this to QT_QPA_PLATFORM, so FileCrypt.exe's windows show on the desktop.
    const char* QtPlatform() const override { return DesktopPlatform(); }
};

TEST_F(FileCryptWindowTest, ThePasswordWindowServesPeople) {
    WriteFileBytes(Work() / "plan.txt", "the plan");
    uiframe::AutomationClient client;
    const platform::StartedProcess process =
        Start(ListArguments('e', {Work() / "plan.txt"}), client);
    ASSERT_TRUE(client.WaitForWindow("Enc_Password", 15s)) << client.LastError();
    tarvos::testing::CheckWindowForPeople({client, "Enc_Password", "filecrypt-password"});
    // Esc closes the password window as a cancel, so the file stays plain.
    ASSERT_TRUE(client.PressKey("Enc_Password", "Esc"));
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    EXPECT_EQ(testing::ReadFileBytes(Work() / "plan.txt"), "the plan");
}

TEST_F(FileCryptWindowTest, TheResultListsServePeople) {
    // Each run has a file whose converted name is taken, so it is listed as not done.
    WriteFileBytes(Work() / "plan.txt", "the plan");
    // The file in the way makes the encryption run list plan.txt as not done.
    WriteFileBytes(Work() / "plan.txt.trv", "in the way");
    WriteFileBytes(Work() / "notes.txt", "the notes");
    EncryptThroughFileCrypt({Work() / "notes.txt"});
    // A new notes.txt makes decrypting notes.txt.trv find its name taken.
    WriteFileBytes(Work() / "notes.txt", "in the way");
    struct Case {
        char option;
        fs::path item;
        const char* window;
        const char* picture;
    };
    for (const Case& c :
         {Case{'e', Work() / "plan.txt", "Enc_Fail_List", "filecrypt-results"},
          Case{'d', Work() / "notes.txt.trv", "Dec_Fail_List", "filecrypt-decryption-results"}}) {
        SCOPED_TRACE(c.window);
        uiframe::AutomationClient client;
        const platform::StartedProcess process = Start(ListArguments(c.option, {c.item}), client);
        if (c.option == 'e') {
            // Encryption asks for a new password in FileCrypt.exe's window; decryption asks
            // through the gate.
            ChoosePassword(client, kFilePassword);
        } else {
            Authenticate(kFilePassword);
        }
        ASSERT_TRUE(client.WaitForWindow(c.window, 60s)) << client.LastError();
        tarvos::testing::CheckWindowForPeople({client, c.window, c.picture});
        // Esc closes the list, after which the run must end with exit code 0.
        ASSERT_TRUE(client.PressKey(c.window, "Esc"));
        EXPECT_EQ(platform::WaitForProcess(process), 0);
    }
}

// The progress window lasts only as long as its job: shown here, with a job that checks it.
TEST(FileCryptProgressWindowTest, TheProgressWindowServesPeople) {
    tarvos::testing::TempMachineRoot root;
    // Maps C: and Z: at /, which LoadProductWindows needs to reach the product folder.
    WriteFileBytes(root.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
    fs::create_directories(root.root() / "ui");
    // The socket's folder is made the owner's only.
    fs::permissions(root.root() / "ui", fs::perms::owner_all, fs::perm_options::replace);
    const std::string socket = (root.root() / "ui/progress.sock").string();
    // Both variables are restored when the test ends, since this test has no fixture TearDown.
    const tarvos::testing::ScopedEnvironment automation("TARVOS_UI_AUTOMATION", socket);
    const tarvos::testing::ScopedEnvironment platform("QT_QPA_PLATFORM", DesktopPlatform());
    LoadProductWindows();
    ProgressWindow window(u"Tarvos", u"");
    // The job runs while the window is shown: it reports 40% for a file, then inspects the window
    // over its channel.
    window.Run([&] {
        ProgressWindow::OnProgress(&window, u"C:\\work\\plan.txt", 40);
        uiframe::AutomationClient client;
        EXPECT_TRUE(client.Connect(socket, 15s)) << client.LastError();
        EXPECT_TRUE(client.WaitForWindow("Progress_WithCancel", 15s)) << client.LastError();
        tarvos::testing::CheckWindowForPeople(
            {client, "Progress_WithCancel", "filecrypt-progress"});
        return 0;
    });
    // Pairs with the InitInstance in LoadProductWindows.
    XApp::DeleteInstance();
}

}  // namespace
}  // namespace tarvos::filecrypt::test
