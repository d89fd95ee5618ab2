// FileCrypt as the desktop's opener of encrypted files: the desktop entry, the default in
// mimeapps.list (as the desktop reads it), and removal of only what this installation added.

#include "decrypt_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "file_handlers.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// A desktop tool found on PATH; empty when it is not installed.
fs::path Tool(const std::string& name) {
    // With PATH unset, /usr/bin:/bin is searched instead.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    // Folders are tried in PATH order and the first executable match wins; no match returns the
    // empty path that callers test for.
    while (std::getline(folders, folder, ':')) {
        // Empty PATH segments are skipped instead of being taken as the current folder.
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0) {
            return fs::path(folder) / name;
        }
    }
    return {};
}

TEST(MimeAppsListTest, TheDefaultIsSetAndRemovedWithEveryOtherLineKept) {
    // Each case checks the edited text exactly and also that DefaultApplications reads back what
    // was written. An empty applications string means removal, so reading back gives empty too.
    const std::string mime = kEncryptedMimeType;
    // The encrypted type also appears under Added Associations, so these cases show that only its
    // line under Default Applications is changed.
    const std::string others =
        "[Added Associations]\n" + mime + "=other.desktop;\n\n[Default Applications]\n" +
        "text/plain=editor.desktop;\n\n[Removed Associations]\nimage/png=viewer.desktop;\n";
    struct Case {
        const char* what;
        std::string list;
        std::string applications;
        std::string expected;
    };
    for (const Case& c : {
             // With no file, only the defaults section with the one line is produced. When another
             // section exists, a blank line separates the new section from it.
             Case{"no file yet", "", "tarvos-filecrypt.desktop;",
                  "[Default Applications]\n" + mime + "=tarvos-filecrypt.desktop;\n"},
             Case{"no defaults section", "[Added Associations]\ntext/plain=a.desktop;\n",
                  "f.desktop;",
                  "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + mime +
                      "=f.desktop;\n"},
             Case{"added at the end of the defaults, before the blank line", others, "f.desktop;",
                  "[Added Associations]\n" + mime +
                      "=other.desktop;\n\n[Default Applications]\ntext/plain=editor.desktop;\n" +
                      mime + "=f.desktop;\n\n[Removed Associations]\nimage/png=viewer.desktop;\n"},
             Case{"replaced", "[Default Applications]\n" + mime + "=old.desktop;\nx/y=z;\n",
                  "f.desktop;", "[Default Applications]\n" + mime + "=f.desktop;\nx/y=z;\n"},
             Case{"removed", "[Default Applications]\n" + mime + "=f.desktop;\nx/y=z;\n", "",
                  "[Default Applications]\nx/y=z;\n"},
             Case{"nothing to remove", others, "", others},
         }) {
        // Names the failing case in the output, since all cases share one test.
        SCOPED_TRACE(c.what);
        const std::string changed = WithDefaultApplications(c.list, mime, c.applications);
        EXPECT_EQ(changed, c.expected);
        EXPECT_EQ(DefaultApplications(changed, mime), c.applications);
    }
}

class DecryptHandlerTest : public ::testing::Test {
protected:
    DecryptHandlerPlaces Places() const {
        DecryptHandlerPlaces places;
        places.dataHome = root_.root() / "data";
        places.configHome = root_.root() / "config";
        // The pid in the entry name keeps concurrent test runs from sharing one desktop entry.
        places.name = "tarvos-filecrypt-test-" + std::to_string(::getpid());
        return places;
    }
    fs::path FileCrypt() const { return root_.root() / "product" / "FileCrypt.exe"; }
    fs::path Desktop(const DecryptHandlerPlaces& places) const {
        return places.dataHome / "applications" / (places.name + ".desktop");
    }

    // The desktop's own answer (gio), with only the test's folders to read.
    std::string DesktopDefault(const DecryptHandlerPlaces& places) const {
        // Every XDG folder points at the test's own folders and XDG_CURRENT_DESKTOP is emptied, so
        // gio answers from the test's mimeapps.list and entry alone.
        const auto result = tarvos::testing::RunProgram(
            Tool("gio"), {"mime", kEncryptedMimeType},
            {.environment = tarvos::testing::WithVariables(
                 tarvos::testing::ProcessEnvironment(),
                 {"XDG_DATA_HOME=" + places.dataHome.string(),
                  "XDG_DATA_DIRS=" + places.dataHome.string(),
                  "XDG_CONFIG_HOME=" + places.configHome.string(),
                  "XDG_CONFIG_DIRS=" + places.configHome.string(), "XDG_CURRENT_DESKTOP="})});
        // Returns gio's standard output, which is expected to name the default application.
        return result.out;
    }

    tarvos::testing::TempMachineRoot root_;
    std::ostringstream report_;
};

TEST_F(DecryptHandlerTest, FileCryptOpensEncryptedFilesUntilItsInstallationIsRemoved) {
    const DecryptHandlerPlaces places = Places();
    // The desktop passes over entries whose program is not there.
    tarvos::testing::WriteShellScript(FileCrypt(), "exit 0\n");
    // This unrelated default must survive registration and removal byte for byte.
    const std::string earlier = "[Default Applications]\ntext/plain=editor.desktop;\n";
    WriteFileBytes(places.configHome / "mimeapps.list", earlier);

    RegisterDecryptHandler(FileCrypt(), places, report_);
    // The file on disk is exactly DecryptDesktopEntry's text. Its Exec line quotes the program and
    // passes one file through %f.
    EXPECT_EQ(ReadFileBytes(Desktop(places)), DecryptDesktopEntry(FileCrypt()));
    EXPECT_NE(DecryptDesktopEntry(FileCrypt()).find("Exec=\"" + FileCrypt().string() + "\" %f\n"),
              std::string::npos);
    const std::string list = ReadFileBytes(places.configHome / "mimeapps.list");
    EXPECT_EQ(DefaultApplications(list, kEncryptedMimeType), places.name + ".desktop;");
    EXPECT_EQ(DefaultApplications(list, "text/plain"), "editor.desktop;");

    // A missing validator fails the test rather than skipping it, whereas the gio check below runs
    // only when gio is found.
    if (Tool("desktop-file-validate").empty()) {
        ADD_FAILURE() << "desktop-file-validate is not installed";
    } else {
        const auto valid =
            tarvos::testing::RunProgram(Tool("desktop-file-validate"), {Desktop(places)});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    }
    if (!Tool("gio").empty()) {
        const std::string answer = DesktopDefault(places);
        EXPECT_NE(answer.find(places.name + ".desktop"), std::string::npos) << answer;
    }

    // Another installation's removal leaves this one's alone.
    RemoveDecryptHandler(root_.root() / "elsewhere" / "FileCrypt.exe", places, report_);
    // That removal named FileCrypt at another path, so the entry did not match and stays.
    EXPECT_TRUE(fs::exists(Desktop(places)));
    RemoveDecryptHandler(FileCrypt(), places, report_);
    EXPECT_FALSE(fs::exists(Desktop(places)));
    // After removal the list is back to exactly its text from before registration.
    EXPECT_EQ(ReadFileBytes(places.configHome / "mimeapps.list"), earlier);
}

TEST_F(DecryptHandlerTest, AnotherDefaultChosenSinceIsKeptOnRemoval) {
    const DecryptHandlerPlaces places = Places();
    RegisterDecryptHandler(FileCrypt(), places, report_);
    const fs::path list = places.configHome / "mimeapps.list";
    // This stands for the person choosing another default after install, so the line no longer
    // names this installation's entry.
    WriteFileBytes(
        list, WithDefaultApplications(ReadFileBytes(list), kEncryptedMimeType, "other.desktop;"));
    RemoveDecryptHandler(FileCrypt(), places, report_);
    // Removal leaves a default it did not set.
    EXPECT_EQ(DefaultApplications(ReadFileBytes(list), kEncryptedMimeType), "other.desktop;");
}

TEST_F(DecryptHandlerTest, APathADesktopEntryCannotCarryIsNotRegistered) {
    const DecryptHandlerPlaces places = Places();
    // This path holds a space and a dollar sign. Registration refuses it before either folder is
    // created, and only reports it.
    RegisterDecryptHandler("/opt/a b$HOME/FileCrypt.exe", places, report_);
    EXPECT_FALSE(fs::exists(places.dataHome));
    EXPECT_FALSE(fs::exists(places.configHome));
    EXPECT_NE(report_.str().find("opener   not registered"), std::string::npos) << report_.str();
}

}  // namespace
}  // namespace tarvos::setup
