// tarvos-menu, as the file managers' glue runs it: in a process of its own over the machine.

#include <gtest/gtest.h>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "shellmenu_fixture.h"
#include "testing/program_run.h"

namespace tarvos::shellmenu::test {
namespace {

// Runs the built tarvos-menu over the test machine root and checks what it prints, its exit codes
// and the programs it starts.
class MenuHostTest : public ShellMenuTest {
protected:
    testing::ProgramResult Menu(const std::vector<std::string>& arguments,
                                const char* coffer = nullptr) {
        testing::RunOptions options;
        // The child finds the machine root through its environment; TARVOS_TEST_COFFER is passed
        // only when a Coffer state is given.
        options.environment = testing::MachineRootEnvironment(root_.root());
        if (coffer != nullptr) {
            options.environment = testing::WithVariables(
                options.environment, {std::string("TARVOS_TEST_COFFER=") + coffer});
        }
        options.timeout = std::chrono::seconds(30);
        return testing::RunProgram(fs::path(TARVOS_PRODUCT_FOLDER) / "tarvos-menu", arguments,
                                   options);
    }
    // The host path for a Windows-style path, the form the program's arguments take.
    std::string Host(const std::u16string& windowsPath) const {
        return platform::ToHostPath(windowsPath).string();
    }
};

TEST_F(MenuHostTest, ListPrintsTheEntriesTheMenuAnswers) {
    const std::string plain = Host(PlainFile("a.txt"));
    const std::string encrypted = Host(EncryptedFile("b.trv"));
    const std::string images = (product() / "Layout" / "Images").string() + "/";
    const auto all = Menu({"list", plain, encrypted}, "closed");
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // Each line is split by tabs: the menu line gives the title and bitmap, and each entry line
    // gives the command word, the text and the bitmap, in decrypt, encrypt, move order.
    EXPECT_EQ(all.out, "menu\tVinterra\t" + images + "mainMenu.bmp\n" +
                           "entry\tdecrypt\tDecrypt File\t" + images + "decMenu.bmp\n" +
                           "entry\tencrypt\tEncrypt File\t" + images + "encMenu.bmp\n" +
                           "entry\tmove\tMove to Coffer\t" + images + "CofferMenu.bmp\n");

    fs::remove(product() / "Layout" / "Images" / "encMenu.bmp");
    // "--" ends the options before the paths. Without a Coffer only encrypt is listed, and its
    // removed bitmap leaves the last field empty.
    const auto one = Menu({"list", "--", plain});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out,
              "menu\tVinterra\t" + images + "mainMenu.bmp\n" + "entry\tencrypt\tEncrypt File\t\n");

    // A missing file gives no lines and still exit code 0.
    const auto none = Menu({"list", (root_.work() / "missing").string()});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
}

TEST_F(MenuHostTest, OffersAndRunFollowTheLayout) {
    const std::string plain = Host(PlainFile("a b.txt"));
    const std::string encrypted = Host(EncryptedFile("b.trv"));
    // A file URI with an escaped space names the same plain file.
    const std::string uri = "file://" + root_.work().string() + "/a%20b.txt";
    struct Case {
        std::vector<std::string> selection;
        const char* command;
        bool offered;
    };
    const Case cases[] = {
        {{plain}, "encrypt", true},     {{plain}, "decrypt", false},     {{plain}, "move", false},
        {{encrypted}, "decrypt", true}, {{encrypted}, "encrypt", false}, {{uri}, "encrypt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.front() + " " + c.command);
        std::vector<std::string> arguments{"offers", c.command};
        arguments.insert(arguments.end(), c.selection.begin(), c.selection.end());
        // offers exits 0 when the entry is offered and 1 when it is not; run exits 0, or 3 and
        // starts nothing.
        EXPECT_EQ(Menu(arguments).exitCode, c.offered ? 0 : 1);
        arguments[0] = "run";
        const auto run = Menu(arguments);
        EXPECT_EQ(run.exitCode, c.offered ? 0 : 3) << run.err;
        if (!c.offered) {
            EXPECT_TRUE(starts_.NothingStarted(std::chrono::milliseconds(0))) << "nothing started";
            continue;
        }
        const std::u16string list =
            platform::TempFolder(platform::CurrentAccount()) + u"\\RZT\\FileList.txt";
        EXPECT_EQ(WaitForStartedProgram(),
                  (std::vector<std::string>{(product() / "FileCrypt.exe").string(),
                                            std::string(c.command) == "encrypt" ? "-e" : "-d",
                                            platform::WideToUtf8(list)}));
    }
}

TEST_F(MenuHostTest, RefusesWhatItDoesNotUnderstand) {
    const std::string plain = Host(PlainFile("a.txt"));
    // Each of these is a usage error: no command, no paths, an unknown command or command word,
    // run without paths, and a file URI naming another host. Each exits 2 and prints nothing.
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"list"},
        {"show", plain},
        {"run", "shred", plain},
        {"run", "encrypt"},
        {"list", "file://elsewhere/a.txt"},
    };
    for (const auto& arguments : usages) {
        const auto result = Menu(arguments);
        EXPECT_EQ(result.exitCode, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_EQ(result.out, "");
    }
    // Without the class registered it uses the library beside it.
    ASSERT_EQ(CallExport("DllUnregisterServer"), com::S_OK);
    // With the class unregistered the call still succeeds.
    EXPECT_EQ(Menu({"offers", "encrypt", plain}).exitCode, 0);
}

}  // namespace
}  // namespace tarvos::shellmenu::test
