// FileCrypt.exe in its own process, driven as a person would through its automation channel and
// AuthGate's: encryption and decryption of lists and folder trees, the owner's master password, a
// wrong password, a cancel midway, a second FileCrypt, the result list and the double-click road.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "filecrypt_fixture.h"
#include "platform/registry.h"
#include "produtil/singleton_utility.h"
#include "testing/file_status.h"
#include "testing/temp_machine_root.h"

namespace tarvos::filecrypt::test {
namespace {

using testing::ReadFileBytes;
using testing::StagingLeftovers;
using testing::WriteFileBytes;

std::string Encrypted(const fs::path& file) {
    // The encrypted file sits beside the plain one with ".trv" added: "plan.txt" becomes
    // "plan.txt.trv".
    return file.string() + ".trv";
}

// Files each either as they were or fully converted, nothing half-done and nothing lost.
enum class FileState { kAsItWas, kEncrypted, kBoth, kLost };

FileState StateOf(const fs::path& file, const std::string& content) {
    // Plain only when the file exists with exactly its original bytes; a file with other content
    // counts as not plain.
    const bool plain = fs::exists(file) && ReadFileBytes(file) == content;
    const bool encrypted = fs::exists(Encrypted(file));
    if (plain && encrypted) return FileState::kBoth;
    if (plain) return FileState::kAsItWas;
    // The encrypted file's content is not checked, only that it exists; neither present means the
    // file was lost.
    return encrypted ? FileState::kEncrypted : FileState::kLost;
}

// SetUp adds two loose files and a folder tree with a subfolder, so folder recursion is exercised.
class FileCryptProgramTest : public FileCryptTest {
protected:
    void SetUp() override {
        FileCryptTest::SetUp();
        WriteFileBytes(Work() / "plan.txt", "the plan");
        WriteFileBytes(Work() / "budget & costs.csv", "1,2,3");
        WriteFileBytes(Work() / "tree/one.txt", "one");
        WriteFileBytes(Work() / "tree/sub/two.txt", "two");
    }

    struct Original {
        fs::path file;
        std::string content;
    };
    // Must stay in step with the files SetUp writes, since ExpectEveryFile checks exactly these.
    std::vector<Original> Originals() const {
        return {{Work() / "plan.txt", "the plan"},
                {Work() / "budget & costs.csv", "1,2,3"},
                {Work() / "tree/one.txt", "one"},
                {Work() / "tree/sub/two.txt", "two"}};
    }
    std::vector<fs::path> Selection() const {
        // Two files and the tree folder itself, so FileCrypt.exe expands the folder.
        return {Work() / "plan.txt", Work() / "budget & costs.csv", Work() / "tree"};
    }
    std::vector<fs::path> EncryptedSelection() const {
        // The loose files are named by their encrypted names, while the folder keeps its name,
        // since only files are renamed.
        return {Encrypted(Work() / "plan.txt"), Encrypted(Work() / "budget & costs.csv"),
                Work() / "tree"};
    }

    void ExpectEveryFile(FileState state) {
        for (const Original& original : Originals()) {
            EXPECT_EQ(StateOf(original.file, original.content), state) << original.file;
        }
    }

    // Decrypts the selection through AuthGate with the password; FileCrypt shows nothing after.
    void Decrypt(const std::vector<fs::path>& items, const std::string& password) {
        uiframe::AutomationClient client;
        // Decryption passes through the gate's dialog, not a window of FileCrypt.exe.
        const platform::StartedProcess process = Start(ListArguments('d', items), client);
        Authenticate(password);
        EXPECT_EQ(platform::WaitForProcess(process), 0);
    }
};

TEST_F(FileCryptProgramTest, EncryptsFilesAndAFolderTreeThatTheFileOrMasterPasswordDecrypts) {
    // Each round encrypts with the file password again and decrypts with the round's password, so
    // the second round proves the master password opens files it did not encrypt.
    for (const char* password : {kFilePassword, kMasterPassword}) {
        SCOPED_TRACE(password);
        EncryptThroughFileCrypt(Selection());
        ExpectEveryFile(FileState::kEncrypted);
        Decrypt(EncryptedSelection(), password);
        ExpectEveryFile(FileState::kAsItWas);
        // A complete run leaves no staging files behind in the work folder.
        EXPECT_TRUE(StagingLeftovers(Work()).empty());
    }
}

TEST_F(FileCryptProgramTest, AWrongPasswordOpensNothingAndACancelledAuthenticationEndsQuietly) {
    EncryptThroughFileCrypt(Selection());
    uiframe::AutomationClient client;
    const platform::StartedProcess process =
        Start(ListArguments('d', EncryptedSelection()), client);
    Authenticate("Wrong123");
    // The wrong password is answered by the gate's own message box, not by FileCrypt.exe.
    const auto box = gateUi_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << gateUi_.LastError();
    EXPECT_EQ(box->text, "The password is incorrect. Please try again.");
    ASSERT_TRUE(gateUi_.AnswerMessageBox(kIdOk));
    // After the refusal the dialog stays open; cancelling it must end FileCrypt.exe with exit code
    // 0.
    ASSERT_TRUE(gateUi_.Click("Authentication", "btn_Cancel")) << gateUi_.LastError();
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    // No progress window, no message: FileCrypt ended without showing anything.
    ExpectEveryFile(FileState::kEncrypted);
}

TEST_F(FileCryptProgramTest, ACancelLeavesEveryFileAsItWasOrConvertedAndListsWhich) {
    std::vector<Original> big;
    std::vector<fs::path> items;
    for (int i = 0; i < 6; ++i) {
        const fs::path file = Work() / ("big-" + std::to_string(i) + ".bin");
        // 24u << 20 is 25,165,824 bytes per file, filled with 'a' to 'f', large enough that the
        // cancel lands before all six are done.
        std::string content(24u << 20, char('a' + i));
        WriteFileBytes(file, content);
        big.push_back({file, std::move(content)});
        items.push_back(file);
    }
    uiframe::AutomationClient client;
    const platform::StartedProcess process = Start(ListArguments('e', items), client);
    ChoosePassword(client, kFilePassword);
    ASSERT_TRUE(client.WaitForWindow("Progress_WithCancel", 15s)) << client.LastError();
    // The cancel is clicked as soon as the progress window appears.
    ASSERT_TRUE(client.Click("Progress_WithCancel", "btn_Cancel")) << client.LastError();

    // The list comes once the engine has stopped, one row per file.
    ASSERT_TRUE(client.WaitForWindow("Enc_Fail_List", 120s)) << client.LastError();
    // The progress window is gone by the time the list shows.
    EXPECT_FALSE(client.IsVisible("Progress_WithCancel").value_or(false));
    const std::vector<std::string> rows = Rows(client, "Enc_Fail_List", "List_Enc_Fail");
    EXPECT_EQ(rows.size(), big.size());
    size_t untouched = 0;
    for (const Original& original : big) {
        const FileState state = StateOf(original.file, original.content);
        // A cancel may leave a file as it was or fully encrypted; kBoth or kLost fails here.
        EXPECT_TRUE(state == FileState::kAsItWas || state == FileState::kEncrypted)
            << original.file;
        untouched += state == FileState::kAsItWas ? 1 : 0;
        const std::string row =
            (state == FileState::kEncrypted ? "Done\t" : "Not done\t") + WindowsPath(original.file);
        // Each file has exactly one row: "Done<TAB>path" when encrypted, "Not done<TAB>path" when
        // untouched.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 1) << row;
    }
    // At least one untouched file proves the cancel actually cut the run short.
    EXPECT_GT(untouched, 0u) << "the cancel came after the last file";
    ASSERT_TRUE(client.Click("Enc_Fail_List", "btn_Ok"));
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    EXPECT_TRUE(StagingLeftovers(Work()).empty());
}

TEST_F(FileCryptProgramTest, AFileThatCannotBeConvertedIsListedAfterTheRun) {
    // The encrypted file's name is taken, so plan.txt stays as it is.
    WriteFileBytes(Encrypted(Work() / "plan.txt"), "in the way");
    uiframe::AutomationClient client;
    const platform::StartedProcess process =
        Start(ListArguments('e', {Work() / "plan.txt", Work() / "tree"}), client);
    ChoosePassword(client, kFilePassword);
    ASSERT_TRUE(client.WaitForWindow("Enc_Fail_List", 60s)) << client.LastError();
    EXPECT_EQ(client.Title("Enc_Fail_List").value_or(""), "Tarvos");
    EXPECT_EQ(Rows(client, "Enc_Fail_List", "List_Enc_Fail"),
              std::vector<std::string>{"Not done\t" + WindowsPath(Work() / "plan.txt")});
    Screenshot(client, "Enc_Fail_List", "filecrypt-results");
    // Enter answers the list like its OK button, after which the process must end.
    ASSERT_TRUE(client.PressKey("Enc_Fail_List", "Enter"));
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    EXPECT_EQ(ReadFileBytes(Work() / "plan.txt"), "the plan");
    // The file in the way keeps its bytes; it is not overwritten.
    EXPECT_EQ(ReadFileBytes(Encrypted(Work() / "plan.txt")), "in the way");
    EXPECT_EQ(StateOf(Work() / "tree/one.txt", "one"), FileState::kEncrypted);
}

TEST_F(FileCryptProgramTest, NothingToDoIsExplainedByTheEnginesReason) {
    fs::create_directories(Work() / "empty");
    // The tree is encrypted first so the third case finds its files already encrypted. plan.txt
    // stays plain for the decryption case.
    EncryptThroughFileCrypt({Work() / "tree"});
    struct Case {
        char option;
        fs::path item;
        const char* message;
    };
    for (const Case& c : {
             Case{'e', Work() / "empty", "The folder is empty."},
             Case{'d', Work() / "plan.txt", "The selected files are already decrypted."},
             Case{'e', Work() / "tree", "The selected files are already encrypted."},
             Case{'e', "/etc",
                  "This file is a system or program file and cannot be encrypted "
                  "or decrypted."},
         }) {
        SCOPED_TRACE(c.item);
        uiframe::AutomationClient client;
        const platform::StartedProcess process = Start(ListArguments(c.option, {c.item}), client);
        const auto box = client.WaitForMessageBox(15s);
        ASSERT_TRUE(box.has_value()) << client.LastError();
        EXPECT_EQ(box->text, c.message);
        EXPECT_EQ(box->caption, "Tarvos");
        // Every reason comes as a warning box with the fixed caption, and answering OK ends the
        // run with exit code 0.
        EXPECT_EQ(box->icon, "warning");
        ASSERT_TRUE(client.AnswerMessageBox(kIdOk));
        EXPECT_EQ(platform::WaitForProcess(process), 0);
    }
}

TEST_F(FileCryptProgramTest, AProductFolderWithoutItsWindowsGetsTheFixedMessage) {
    // The product folder as recorded holds no layout and no language file.
    const fs::path empty = root_.driveC() / "Program Files/Qarnco/Empty";
    fs::create_directories(empty);
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Root::kLocalMachine,
                                              u"Software\\Qarnco Tarvos",
                                              platform::registry::kAllAccess, key),
              0u);
    // The recorded folder points at the empty folder, replacing the installed one.
    ASSERT_EQ(key.SetString(u"sSystemDir", u"C:\\Program Files\\Qarnco\\Empty\\"), 0u);
    uiframe::AutomationClient client;
    const platform::StartedProcess process =
        Start(ListArguments('e', {Work() / "plan.txt"}), client);
    const auto box = client.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << client.LastError();
    EXPECT_EQ(box->text,
              "Program operation error. Please restart the computer and try again. If the "
              "problem persists, please close all running programs and reinstall the product.");
    EXPECT_EQ(box->icon, "error");
    ASSERT_TRUE(client.AnswerMessageBox(kIdOk));
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    // The error ends the run before any file is touched.
    EXPECT_EQ(ReadFileBytes(Work() / "plan.txt"), "the plan");
}

TEST_F(FileCryptProgramTest, ASecondFileCryptOrTheMasterPasswordWindowKeepsFileCryptOut) {
    uiframe::AutomationClient first;
    const platform::StartedProcess running =
        Start(ListArguments('e', {Work() / "plan.txt"}), first);
    // The first run waits at its password window, so it is still running while the others start.
    ASSERT_TRUE(first.WaitForWindow("Enc_Password", 15s)) << first.LastError();

    // told starts a watched run and expects the "another instance" box; otherwise the run is
    // unwatched and must just exit 0. Either way the tree stays as it was.
    const auto refused = [&](const char* why, bool told) {
        SCOPED_TRACE(why);
        uiframe::AutomationClient second;
        const std::vector<std::string> arguments = ListArguments('e', {Work() / "tree"});
        const platform::StartedProcess process =
            told ? Start(arguments, second, "second.sock") : StartUnwatched(arguments);
        if (told) {
            const auto box = second.WaitForMessageBox(15s);
            ASSERT_TRUE(box.has_value()) << second.LastError();
            EXPECT_EQ(box->text, "Another instance of this program is already running.");
            ASSERT_TRUE(second.AnswerMessageBox(kIdOk));
        }
        EXPECT_EQ(platform::WaitForProcess(process), 0);
        EXPECT_EQ(StateOf(Work() / "tree/one.txt", "one"), FileState::kAsItWas);
    };
    refused("another FileCrypt", true);
    {
        // While this marker is held in this scope, the second run is started unwatched and
        // expected to end by itself with exit code 0.
        const SingletonUtility quiet(u"{B3A67507-9850-4d22-8B8F-A177465D690E}", true);
        refused("another FileCrypt, quietly", false);
    }
    // Cancelling the first run's password window ends it with plan.txt unchanged and no
    // FileCrypt.exe left running.
    ASSERT_TRUE(first.Click("Enc_Password", "btn_Cancel"));
    EXPECT_EQ(platform::WaitForProcess(running), 0);
    EXPECT_EQ(ReadFileBytes(Work() / "plan.txt"), "the plan");

    // The master password window holds the operation's marker.
    const SingletonUtility masterPasswordWindow(u"{3EB60310-ABD6-40da-A838-7423595A2552}", true);
    // Now only the test holds this marker, and FileCrypt.exe still refuses with the same message.
    refused("the master password window", true);
}

TEST_F(FileCryptProgramTest, ADoubleClickedFileIsDecryptedAndOpenedWithItsApplication) {
    EncryptThroughFileCrypt({Work() / "plan.txt"});
    const fs::path opened = root_.root() / "opened.txt";
    testing::WriteShellScript(root_.root() / "opener",
                              "printf '%s\\n' \"$@\" > '" + opened.string() + "'\n");
    root_.WriteMachineSetting("opener", (root_.root() / "opener").string());

    uiframe::AutomationClient client;
    // Given only the encrypted file's path, with no -e or -d, FileCrypt.exe decrypts it and then
    // opens the plain file.
    const platform::StartedProcess process = Start({Encrypted(Work() / "plan.txt")}, client);
    Authenticate(kFilePassword);
    EXPECT_EQ(platform::WaitForProcess(process), 0);
    EXPECT_EQ(ReadFileBytes(Work() / "plan.txt"), "the plan");
    // The encrypted file is gone and the opener got the plain file's path.
    EXPECT_FALSE(fs::exists(Encrypted(Work() / "plan.txt")));
    EXPECT_EQ(ReadFileBytes(opened), (Work() / "plan.txt").string() + "\n");
}

TEST_F(FileCryptProgramTest, WithoutAnApplicationOrAnExtensionThePersonPicksTheProgram) {
    WriteFileBytes(Work() / "notes", "no extension");
    EncryptThroughFileCrypt({Work() / "plan.txt", Work() / "notes"});
    // The desktop's handler knows no application (xdg-open's 3); the person picks a viewer.
    const fs::path asked = root_.root() / "asked.txt";
    testing::WriteShellScript(root_.root() / "opener",
                              "printf '%s\\n' \"$@\" >> '" + asked.string() + "'\nexit 3\n");
    root_.WriteMachineSetting("opener", (root_.root() / "opener").string());
    const fs::path viewed = root_.root() / "viewed.txt";
    testing::WriteShellScript(root_.root() / "viewer",
                              "printf '%s\\n' \"$@\" > '" + viewed.string() + "'\n");

    struct Case {
        fs::path file;
        bool handlerAsked;
    };
    // plan.txt has an extension, so the opener is tried first and fails; notes has none, so the
    // open-with window comes without the opener being asked.
    for (const Case& c : {Case{Work() / "plan.txt", true}, Case{Work() / "notes", false}}) {
        SCOPED_TRACE(c.file);
        // Both records are removed before each case, since the opener appends and the viewer's
        // file is checked afresh.
        fs::remove(asked);
        fs::remove(viewed);
        uiframe::AutomationClient client;
        const platform::StartedProcess process = Start({Encrypted(c.file)}, client);
        Authenticate(kFilePassword);
        ASSERT_TRUE(client.WaitForWindow("OpenWith", 15s)) << client.LastError();
        ASSERT_TRUE(client.SetText("OpenWith", "fileNameEdit", (root_.root() / "viewer").string()))
            << client.LastError();
        ASSERT_TRUE(client.PressKey("OpenWith", "Enter")) << client.LastError();
        EXPECT_EQ(platform::WaitForProcess(process), 0);
        // The viewer is started, not waited for.
        for (int i = 0; i < 100 && !fs::exists(viewed); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(ReadFileBytes(viewed), c.file.string() + "\n");
        EXPECT_EQ(fs::exists(asked), c.handlerAsked);
    }
}

}  // namespace
}  // namespace tarvos::filecrypt::test
