// The file managers' menu entries: what each file manager is given, that its commands run the
// menu's host with the selection, and that Thunar's shared file keeps the person's own actions.

#include "file_manager_menus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QXmlStreamReader>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_handlers.h"
#include "platform/process.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// Each command gets one entry per file manager, and its name is the host's second argument after
// "run".
constexpr const char* kCommands[] = {"encrypt", "decrypt", "move"};

class FileManagerMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        places_.dataHome = root_.root() / "data";
        places_.configHome = root_.root() / "config";
        // The host is a shell script that writes each argument followed by a NUL to "ran", so
        // arguments with spaces or ';' come back intact.
        host_ = root_.root() / "product" / "tarvos-menu";
        // The host stand-in records what it was given.
        tarvos::testing::WriteShellScript(
            host_, "printf '%s\\0' \"$@\" > '" + (root_.root() / "ran").string() + "'\n");
    }

    // Runs an Exec line with its file codes replaced by the selection; what the host was given.
    std::vector<std::string> RunExec(const std::string& exec,
                                     const std::vector<std::string>& selection) {
        // Word 0 is the program. Each %F is replaced in place by the whole selection, and every
        // other word passes through unchanged. For "host run encrypt %F" and two files, the host
        // receives run, encrypt, file one and file two.
        std::vector<std::string> words = platform::SplitParameters(exec);
        std::vector<std::string> arguments;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "%F") {
                arguments.insert(arguments.end(), selection.begin(), selection.end());
            } else {
                arguments.push_back(words[i]);
            }
        }
        // The program is started directly with these arguments, so no shell re-splits the
        // selection.
        EXPECT_EQ(tarvos::testing::RunProgram(words.at(0), arguments).exitCode, 0) << exec;
        std::vector<std::string> given;
        const std::string bytes = ReadFileBytes(root_.root() / "ran");
        // Each NUL ends one argument: "run\0encrypt\0" gives {"run", "encrypt"}.
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\0') {
                given.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        }
        return given;
    }

    tarvos::testing::TempMachineRoot root_;
    MenuPlaces places_;
    fs::path host_;
    std::ostringstream report_;
};

// The value of the first "Key=" line of a desktop-style file.
std::string ValueOf(const std::string& text, const std::string& key) {
    // The key must follow a newline, and a missing key gives an empty string.
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    // Skips the newline, the key and '=': for "\nExec=x" found at position p, the value starts at
    // p + 6. With no later newline, the value runs to the end of the text.
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// True only when the whole document parses without error.
bool WellFormed(const std::string& xml) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The commands of uca.xml's actions by unique id, as Thunar reads them (entities decoded).
std::map<std::string, std::string> ThunarCommands(const std::string& xml) {
    // For each action, reads the text of its child elements, which readElementText returns with
    // entities decoded, and keeps unique-id and command. A later action with the same id
    // overwrites the earlier one, and an action with no id is stored under an empty key.
    std::map<std::string, std::string> commands;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::string id, command;
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == QStringLiteral("action")) {
            id.clear();
            command.clear();
            while (reader.readNextStartElement()) {
                const QString name = reader.name().toString();
                const std::string text = reader.readElementText().toStdString();
                if (name == "unique-id") id = text;
                if (name == "command") command = text;
            }
            commands[id] = command;
        } else if (!reader.isStartElement()) {
            reader.readNext();
        }
    }
    return commands;
}

// desktop-file-validate finds nothing wrong but what these files are by design: their types
// ("Service" for Dolphin, "Action" for Caja) and the keys of those types.
void ExpectValidDesktopFile(const fs::path& file) {
    const auto result =
        tarvos::testing::RunProgram("/usr/bin/desktop-file-validate", {file.string()});
    // An exit code of -1 or 127 is taken to mean the validator could not be run.
    if (result.exitCode == -1 || result.exitCode == 127) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    std::istringstream lines(result.out + result.err);
    for (std::string line; std::getline(lines, line);) {
        // Only lines containing "error:" are judged; warnings and hints pass.
        if (line.find("error:") == std::string::npos) continue;
        const bool byDesign =
            line.find("is not a registered type value") != std::string::npos ||
            line.find("keys extending the format should start with") != std::string::npos ||
            line.find("while this key is only valid for type") != std::string::npos;
        EXPECT_TRUE(byDesign) << line;
    }
}

TEST_F(FileManagerMenusTest, EveryFileManagersEntriesRunTheHostWithTheSelection) {
    InstallFileManagerMenus(host_, places_, report_);
    // The report must name all four file managers in one line.
    EXPECT_NE(report_.str().find("Dolphin, Nemo, Caja and Thunar"), std::string::npos)
        << report_.str();
    // A path with a space and one with ';' show that no shell splits the paths or runs any part of
    // them.
    const std::vector<std::string> selection = {"/home/a b/one.txt", "/tmp/two;three"};
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const std::vector<std::string> expected = {"run", command, selection[0], selection[1]};
        const fs::path dolphin =
            places_.dataHome / "kio" / "servicemenus" / ("tarvos-" + command + ".desktop");
        const fs::path nemo =
            places_.dataHome / "nemo" / "actions" / ("tarvos-" + command + ".nemo_action");
        const fs::path caja =
            places_.dataHome / "file-manager" / "actions" / ("tarvos-" + command + ".desktop");
        const std::string dolphinText = ReadFileBytes(dolphin);
        EXPECT_EQ(ValueOf(dolphinText, "X-KDE-Submenu"), "Vinterra");
        // Decrypt is offered for the encrypted type and folders; encrypt and move are offered for
        // any octet-stream file and folders.
        EXPECT_EQ(ValueOf(dolphinText, "MimeType"),
                  command == "decrypt" ? "application/x-tarvos-encrypted;inode/directory;"
                                       : "application/octet-stream;inode/directory;");
        EXPECT_NE(fs::status(dolphin).permissions() & fs::perms::owner_exec, fs::perms::none)
            << "Plasma runs only executable service menus";
        EXPECT_EQ(RunExec(ValueOf(dolphinText, "Exec"), selection), expected);
        EXPECT_EQ(RunExec(ValueOf(ReadFileBytes(nemo), "Exec"), selection), expected);
        EXPECT_EQ(RunExec(ValueOf(ReadFileBytes(caja), "Exec"), selection), expected);
        // The Nemo action file is not run through the validator, only the two desktop-format
        // files.
        for (const fs::path& file : {dolphin, caja})
            ExpectValidDesktopFile(file);
    }
    const std::string uca = ReadFileBytes(places_.configHome / "Thunar" / "uca.xml");
    EXPECT_TRUE(WellFormed(uca)) << uca;
    const auto commands = ThunarCommands(uca);
    for (const std::string command : kCommands) {
        // ASSERT, so commands.at below is reached only when the id is present.
        ASSERT_TRUE(commands.contains("tarvos-" + command)) << command;
        EXPECT_EQ(RunExec(commands.at("tarvos-" + command), selection),
                  (std::vector<std::string>{"run", command, selection[0], selection[1]}));
    }

    // Removal deletes the entry files and leaves no "tarvos-" text in the shared actions file.
    RemoveFileManagerMenus(places_, report_);
    EXPECT_FALSE(fs::exists(places_.dataHome / "kio" / "servicemenus" / "tarvos-move.desktop"));
    EXPECT_FALSE(fs::exists(places_.dataHome / "nemo" / "actions" / "tarvos-move.nemo_action"));
    EXPECT_EQ(ReadFileBytes(places_.configHome / "Thunar" / "uca.xml").find("tarvos-"),
              std::string::npos);
}

TEST_F(FileManagerMenusTest, ThunarKeepsThePersonsOwnActions) {
    // An action as a person would have written it, with tabs and a self-closing element.
    const std::string theirs =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<actions>\n"
        "<action>\n"
        "\t<icon>utilities-terminal</icon>\n"
        "\t<name>Open Terminal Here</name>\n"
        "\t<unique-id>1290763478434530-1</unique-id>\n"
        "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
        "\t<description>Example for a custom action</description>\n"
        "\t<patterns>*</patterns>\n"
        "\t<startup-notify/>\n"
        "\t<directories/>\n"
        "</action>\n"
        "</actions>\n";
    const fs::path uca = places_.configHome / "Thunar" / "uca.xml";
    WriteFileBytes(uca, theirs);
    InstallFileManagerMenus(host_, places_, report_);
    // Installing twice must not add a second set of our actions.
    InstallFileManagerMenus(host_, places_, report_);
    const std::string both = ReadFileBytes(uca);
    EXPECT_TRUE(WellFormed(both));
    // Cuts from "<action>" to the end of "</action>", whose nine characters are added, and
    // requires that text to appear unchanged.
    EXPECT_NE(both.find(theirs.substr(theirs.find("<action>"),
                                      theirs.find("</action>") + 9 - theirs.find("<action>"))),
              std::string::npos)
        << "theirs, exactly as written";
    size_t ours = 0;
    // Counts our unique ids, with each ++at stepping past the previous hit. Three means one per
    // command.
    for (size_t at = 0; (at = both.find("<unique-id>tarvos-", at)) != std::string::npos; ++at)
        ++ours;
    EXPECT_EQ(ours, 3u) << "installing again replaces ours";
    RemoveFileManagerMenus(places_, report_);
    // After removal the file is byte for byte what the person wrote, so an install and removal
    // leave formatting untouched.
    EXPECT_EQ(ReadFileBytes(uca), theirs);

    // A missing or unreadable file is made anew.
    fs::remove(uca);
    // From empty input, adding our actions and then removing them leaves a new document with an
    // empty actions list.
    EXPECT_EQ(WithoutThunarActions(WithThunarActions("", host_)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
}

TEST_F(FileManagerMenusTest, AHostPathEntriesCannotCarryIsNotInstalled) {
    // A quote in the host path cannot be carried in the entries. Nothing is installed, not even
    // the service menu folder or the shared actions file.
    InstallFileManagerMenus(root_.root() / "a\"b" / "tarvos-menu", places_, report_);
    EXPECT_NE(report_.str().find("not installed"), std::string::npos);
    EXPECT_FALSE(fs::exists(places_.dataHome / "kio"));
    EXPECT_FALSE(fs::exists(places_.configHome / "Thunar" / "uca.xml"));
}

}  // namespace
}  // namespace tarvos::setup
