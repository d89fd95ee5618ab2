// The stub's own dialog as people meet it, on a desktop of its own (run-gui-test).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "sealed_file_fixture.h"
#include "testing/child_program.h"
#include "testing/scoped_environment.h"
#include "testing/window_for_people.h"
#include "uiframe/automation_client.h"

namespace tarvos::sealstub::test {
namespace {

using namespace std::chrono_literals;

// Window identifier the automation client uses for the stub's dialog; every window call below
// passes it.
constexpr char kDialog[] = "102";

// Seals a file with a hint, starts the built stub on it with the automation socket in its
// environment, and checks the dialog and then the message box a wrong password brings up.
TEST_F(SealedFileTest, TheStubsDialogServesPeople) {
    Seal("letter.txt", "dear ann", "sealed.exe", PasswordKey("opensesame", 24),
         std::vector<uint8_t>(24, 7), u"the usual");
    // The socket sits in a folder under the machine root that only its owner may enter (mode
    // 0700).
    const std::filesystem::path folder = root_.root() / "automation";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0700);
    const std::string socket = (folder / "ui.sock").string();
    // The variable is set before the child starts, so the stub finds the socket path in its
    // environment.
    tarvos::testing::ScopedEnvironment automation("TARVOS_UI_AUTOMATION", socket);
    tarvos::testing::ChildProgram stub(SEALSTUB_PROGRAM, {Host("sealed.exe").string()},
                                       root_.root());
    uiframe::AutomationClient client;
    // Each wait allows up to 15 seconds, and a failure prints the client's last error.
    ASSERT_TRUE(client.Connect(socket, 15s)) << client.LastError();
    ASSERT_TRUE(client.WaitForWindow(kDialog, 15s)) << client.LastError();
    tarvos::testing::CheckWindowForPeople({client, kDialog, "sealstub"});

    // The wrong password's message box too.
    ASSERT_TRUE(client.TypeText(kDialog, "1002", "wrong"));
    ASSERT_TRUE(client.Click(kDialog, "1"));
    ASSERT_TRUE(client.WaitForMessageBox(15s).has_value()) << client.LastError();
    // The message box is checked under its own name, "sealstub-message", apart from the dialog's.
    tarvos::testing::CheckWindowForPeople({client, "MessageBox", "sealstub-message"});
    ASSERT_TRUE(client.AnswerMessageBox(1)) << client.LastError();
}

}  // namespace
}  // namespace tarvos::sealstub::test
