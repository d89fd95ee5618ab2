// Runs the built tarvos-setup program against a temporary machine root and checks what it lays out
// there, reading the machine settings back through the registry.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
namespace registry = tarvos::platform::registry;
using tarvos::testing::ModeOf;
using tarvos::testing::NobodyWhenRoot;
using tarvos::testing::OtherAccount;
using tarvos::testing::ProcessEnvironment;
using tarvos::testing::ProgramResult;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WithVariables;
using tarvos::testing::WriteFileBytes;

// Both paths come from build definitions: the built setup program and the platform library it
// needs beside it.
const fs::path kSetupProgram = TARVOS_SETUP_PROGRAM;
const fs::path kPlatformLibrary = TARVOS_PLATFORM_LIBRARY;
// The machine-wide product key, read back by ProductSetting and ProductKeyExists.
constexpr char16_t kProductKey[] = u"Software\\Qarnco Tarvos";

// Runs a program with TARVOS_ROOT set to the machine root, as another account when given. File
// handlers go to the machine root's own folders, never to the machine's.
ProgramResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                         const fs::path& machineRoot,
                         std::optional<OtherAccount> as = std::nullopt) {
    // Data, config and binfmt are all pointed inside the machine root. The binfmt folder is never
    // created, so the kernel is not touched and the report shows binfmt as not registered.
    const std::string root = machineRoot.string();
    return tarvos::testing::RunProgram(
        program, arguments,
        {.environment = WithVariables(ProcessEnvironment(),
                                      {"TARVOS_ROOT=" + root, "XDG_DATA_HOME=" + root + "/xdg-data",
                                       "XDG_CONFIG_HOME=" + root + "/xdg-config",
                                       "TARVOS_BINFMT_MISC=" + root + "/no-binfmt"}),
         .as = as});
}

// Gives nullopt when the product key cannot be opened; otherwise it returns whatever GetString
// gives for the value.
std::optional<std::u16string> ProductSetting(std::u16string_view name) {
    registry::Key key;
    if (registry::Key::Open(registry::Root::kLocalMachine, kProductKey, registry::kRead, key) !=
        p::kErrorSuccess) {
        return std::nullopt;
    }
    return key.GetString(name);
}

// The key counts as existing when it can be opened for reading.
bool ProductKeyExists() {
    registry::Key key;
    return registry::Key::Open(registry::Root::kLocalMachine, kProductKey, registry::kRead, key) ==
           p::kErrorSuccess;
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Setup refuses to run without root, as RefusesToRunWithoutRoot checks, so these tests
        // need it.
        if (::geteuid() != 0) GTEST_SKIP() << "tarvos-setup runs as root";
        // A product as the build leaves it: a library, a program, and a file in a subfolder.
        WriteFileBytes(source_ / "CipherCore.dll", "library bytes");
        WriteFileBytes(source_ / "tarvos", "#!/bin/sh\nexit 0\n");
        fs::permissions(source_ / "tarvos", fs::perms(0755));
        // The library is made readable only by its owner, so install has to widen it to 0644,
        // which InstallLaysOutTheMachineRoot checks.
        fs::permissions(source_ / "CipherCore.dll", fs::perms(0600));
        WriteFileBytes(source_ / "x86" / "Helper.exe", "helper");
    }

    // Runs the built setup program against this test's machine root.
    ProgramResult Setup(const std::vector<std::string>& arguments) {
        return RunProgram(kSetupProgram, arguments, root_.root());
    }
    ProgramResult Install() { return Setup({"install", "--product", source_.string()}); }

    // Maps a Windows-style path to where it lives under the machine root.
    fs::path Host(const std::u16string& windowsPath) const { return p::ToHostPath(windowsPath); }

    TempMachineRoot root_;
    fs::path source_ = root_.root() / "build-product";
    // The product and shared folders as Windows paths; every check on disk goes through Host.
    const std::u16string product_ = u"C:\\Program Files\\Qarnco\\Tarvos";
    const std::u16string shared_ = u"C:\\ProgramData\\Qarnco\\Tarvos";
};

TEST_F(SetupTest, InstallLaysOutTheMachineRoot) {
    const auto result = Install();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("installed"), std::string::npos) << result.out;

    struct Folder {
        std::u16string path;
        mode_t mode;
    };
    // The two 01777 folders are world-writable with the sticky bit, so every account can add files
    // but not remove another's. All the others are 0755.
    const Folder folders[] = {
        {product_, 0755},
        {product_ + u"\\Config", 0755},
        {product_ + u"\\Layout", 0755},
        {product_ + u"\\Layout\\Images", 0755},
        {product_ + u"\\Language", 0755},
        {product_ + u"\\help", 0755},
        {product_ + u"\\locale", 0755},
        {product_ + u"\\Icon", 0755},
        {product_ + u"\\x86", 0755},
        {product_ + u"\\log", 01777},
        {shared_, 0755},
        {shared_ + u"\\Coffer", 0755},
        {u"C:\\Program Files\\Common Files", 0755},
        {u"C:\\ProgramData\\Qarnco\\Vinterra\\Data", 01777},
    };
    for (const auto& folder : folders) {
        const fs::path host = Host(folder.path);
        EXPECT_TRUE(fs::is_directory(host)) << host;
        EXPECT_EQ(ModeOf(host), folder.mode) << host;
    }

    const fs::path installed = Host(product_);
    EXPECT_EQ(ReadFileBytes(installed / "CipherCore.dll"), "library bytes");
    EXPECT_EQ(ModeOf(installed / "CipherCore.dll"), 0644u) << "every account reads the product";
    EXPECT_EQ(ModeOf(installed / "tarvos"), 0755u);
    EXPECT_EQ(ReadFileBytes(installed / "x86" / "Helper.exe"), "helper");

    const std::u16string version = p::Utf8ToWide(TARVOS_VERSION);
    EXPECT_EQ(ProductSetting(u"Version"), version);
    EXPECT_EQ(ProductSetting(u"AboutVerInfo"), u"Tarvos " + version);
    const auto systemDir = ProductSetting(u"sSystemDir");
    ASSERT_TRUE(systemDir);
    // The folder is stored with a trailing backslash, so a file name can be appended directly, as
    // the next check does.
    EXPECT_EQ(*systemDir, product_ + u"\\");
    EXPECT_TRUE(fs::exists(p::ToHostPath(*systemDir + u"CipherCore.dll")));
}

TEST_F(SetupTest, InstallRecordsEveryAccountsProfile) {
    ASSERT_EQ(Install().exitCode, 0);
    namespace registry = p::registry;
    // For each account, the profile list must have a key under its sid whose ProfileImagePath is
    // the account's profile, and that profile folder must exist.
    for (const p::Account& account : p::Accounts()) {
        SCOPED_TRACE(p::WideToUtf8(account.name));
        registry::Key key;
        ASSERT_EQ(
            registry::Key::Open(registry::Root::kLocalMachine,
                                u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" +
                                    p::Utf8ToWide(account.sid),
                                registry::kQueryValue, key),
            p::kErrorSuccess);
        EXPECT_EQ(key.GetString(u"ProfileImagePath"), account.profile);
        EXPECT_TRUE(fs::is_directory(p::ToHostPath(account.profile)));
    }
    registry::Key policies;
    ASSERT_EQ(registry::Key::Open(registry::Root::kLocalMachine,
                                  u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                                  registry::kQueryValue, policies),
              p::kErrorSuccess);
    // The system policy value must be set to 1.
    EXPECT_EQ(policies.GetDword(u"EnableLUA"), 1u);
}

TEST_F(SetupTest, InstallingAgainUpdatesTheProductAndKeepsData) {
    ASSERT_EQ(Install().exitCode, 0);
    const fs::path record = Host(product_ + u"\\log\\ann.log");
    const fs::path coffer = Host(shared_ + u"\\Coffer\\drive.cfg");
    WriteFileBytes(record, "record");
    WriteFileBytes(coffer, "drive");
    WriteFileBytes(source_ / "CipherCore.dll", "newer library");
    // Narrows the log folder, so the second install has to restore the layout's modes rather than
    // merely create missing folders.
    fs::permissions(Host(product_ + u"\\log"), fs::perms(0700));

    // A second install copies the newer library but keeps the log record and the shared data
    // written in between.
    const auto again = Install();
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(ReadFileBytes(Host(product_) / "CipherCore.dll"), "newer library");
    EXPECT_EQ(ReadFileBytes(record), "record");
    EXPECT_EQ(ReadFileBytes(coffer), "drive");
    EXPECT_EQ(ModeOf(Host(product_ + u"\\log")), 01777u) << "install puts the layout's modes back";
    EXPECT_EQ(ProductSetting(u"Version"), p::Utf8ToWide(TARVOS_VERSION));
}

TEST_F(SetupTest, UninstallRemovesWhatInstallMade) {
    ASSERT_EQ(Install().exitCode, 0);
    const auto result = Setup({"uninstall"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_FALSE(fs::exists(Host(product_)));
    // Emptied parent folders are removed too, while the common program files folder below stays.
    EXPECT_FALSE(fs::exists(Host(u"C:\\Program Files\\Qarnco")));
    EXPECT_FALSE(fs::exists(Host(shared_)));
    EXPECT_FALSE(fs::exists(Host(u"C:\\ProgramData\\Qarnco")));
    EXPECT_FALSE(ProductKeyExists());
    // Other programs share the common program files folder.
    EXPECT_TRUE(fs::is_directory(Host(u"C:\\Program Files\\Common Files")));

    // Uninstalling when nothing is installed still exits 0.
    const auto again = Setup({"uninstall"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

TEST_F(SetupTest, SealStubGetsADesktopHandlerThatUninstallRemoves) {
    WriteFileBytes(source_ / "SealStub.exe", "stub program");
    fs::permissions(source_ / "SealStub.exe", fs::perms(0755));
    const fs::path desktop = root_.root() / "xdg-data/applications/tarvos-sealstub.desktop";
    const fs::path mime = root_.root() / "xdg-data/mime/packages/tarvos-sealstub.xml";

    const auto installed = Install();
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    // The binfmt folder is absent, so only the desktop handler and MIME package are written.
    EXPECT_NE(installed.out.find("binfmt   not registered"), std::string::npos) << installed.out;
    const std::string entry = ReadFileBytes(desktop);
    // The Exec line quotes the installed stub's path and passes the opened file as %f.
    EXPECT_NE(entry.find("Exec=\"" + (Host(product_) / "SealStub.exe").string() + "\" %f\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(ReadFileBytes(mime).find("application/x-tarvos-sealed"), std::string::npos);

    const auto removed = Setup({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(mime));
}

// MgrConsole
TEST_F(SetupTest, TheConsoleGetsAMenuEntryThatUninstallRemoves) {
    WriteFileBytes(source_ / "MgrConsole.exe", "console program");
    fs::permissions(source_ / "MgrConsole.exe", fs::perms(0755));
    const fs::path desktop = root_.root() / "xdg-data/applications/tarvos-console.desktop";

    const auto installed = Install();
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const std::string entry = ReadFileBytes(desktop);
    // TARVOS_ROOT is set through env, so the program started from the menu sees the same machine
    // root, and the program path is quoted.
    EXPECT_NE(entry.find("Exec=env \"TARVOS_ROOT=" + root_.root().string() + "\" \"" +
                         (Host(product_) / "MgrConsole.exe").string() + "\"\n"),
              std::string::npos)
        << entry;
    // This validator must print nothing at all, stricter than the checks in the file manager
    // tests.
    const auto validated = tarvos::testing::RunProgram(DESKTOP_FILE_VALIDATE, {desktop.string()});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out + validated.err, "");

    const auto removed = Setup({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(desktop));
}

// FileCrypt
TEST_F(SetupTest, FileCryptBecomesTheOpenerOfEncryptedFilesUntilUninstalled) {
    WriteFileBytes(source_ / "FileCrypt.exe", "file encryption program");
    fs::permissions(source_ / "FileCrypt.exe", fs::perms(0755));
    const fs::path desktop = root_.root() / "xdg-data/applications/tarvos-filecrypt.desktop";
    // Defaults live in mimeapps.list in the XDG config folder that RunProgram sets.
    const fs::path defaults = root_.root() / "xdg-config/mimeapps.list";

    const auto installed = Install();
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    EXPECT_NE(ReadFileBytes(desktop).find("Exec=\"" + (Host(product_) / "FileCrypt.exe").string() +
                                          "\" %f\n"),
              std::string::npos);
    EXPECT_NE(
        ReadFileBytes(defaults).find("application/x-tarvos-encrypted=tarvos-filecrypt.desktop;\n"),
        std::string::npos);

    const auto removed = Setup({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(desktop));
    // Uninstall takes the encrypted type's default out of the list.
    EXPECT_EQ(ReadFileBytes(defaults).find("application/x-tarvos-encrypted"), std::string::npos);
}

// DeskGadget
TEST_F(SetupTest, TheGadgetGetsADesktopEntryThatUninstallRemoves) {
    WriteFileBytes(source_ / "tarvos-gadget", "#!/bin/sh\nexit 0\n");
    fs::permissions(source_ / "tarvos-gadget", fs::perms(0755));
    const fs::path desktop = root_.root() / "xdg-data/applications/tarvos-gadget.desktop";

    const auto installed = Install();
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const std::string entry = ReadFileBytes(desktop);
    EXPECT_NE(entry.find("Exec=env \"TARVOS_ROOT=" + root_.root().string() + "\" \"" +
                         (Host(product_) / "tarvos-gadget").string() + "\"\n"),
              std::string::npos)
        << entry;
    const auto validated = tarvos::testing::RunProgram(DESKTOP_FILE_VALIDATE, {desktop.string()});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out + validated.err, "");
    // The built product has no such library, and the report says so while the entry is still
    // written.
    EXPECT_NE(installed.out.find("no DeskGadget.dll"), std::string::npos) << installed.out;

    // Someone else's entry of that name stays.
    const auto removed = Setup({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(desktop));
    // An entry of the same name but different content survives a second uninstall, so removal is
    // decided by what the entry holds, not by its name.
    WriteFileBytes(desktop, "[Desktop Entry]\nName=Another gadget\n");
    ASSERT_EQ(Setup({"uninstall"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(desktop));
}

// SetupWizard
TEST_F(SetupTest, TheWizardGetsAMenuEntryThatUninstallRemoves) {
    WriteFileBytes(source_ / "SetupWizard.exe", "wizard program");
    fs::permissions(source_ / "SetupWizard.exe", fs::perms(0755));
    const fs::path desktop = root_.root() / "xdg-data/applications/tarvos-setup-wizard.desktop";

    const auto installed = Install();
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const std::string entry = ReadFileBytes(desktop);
    EXPECT_NE(entry.find("Exec=env \"TARVOS_ROOT=" + root_.root().string() + "\" \"" +
                         (Host(product_) / "SetupWizard.exe").string() + "\"\n"),
              std::string::npos)
        << entry;
    const auto validated = tarvos::testing::RunProgram(DESKTOP_FILE_VALIDATE, {desktop.string()});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out + validated.err, "");

    const auto removed = Setup({"uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(desktop));
}

TEST_F(SetupTest, UninstallKeepsSharedDataUnlessPurged) {
    ASSERT_EQ(Install().exitCode, 0);
    const fs::path coffer = Host(shared_ + u"\\Coffer\\drive.cfg");
    WriteFileBytes(coffer, "drive");

    const auto kept = Setup({"uninstall"});
    ASSERT_EQ(kept.exitCode, 0) << kept.out << kept.err;
    // Without --purge, uninstall keeps the shared data and mentions --purge in its output, while
    // the product folder and its key still go.
    EXPECT_NE(kept.out.find("--purge"), std::string::npos) << kept.out;
    EXPECT_EQ(ReadFileBytes(coffer), "drive");
    EXPECT_FALSE(fs::exists(Host(product_)));
    EXPECT_FALSE(ProductKeyExists());

    // Purging removes the shared folder and its emptied parent.
    const auto purged = Setup({"uninstall", "--purge"});
    ASSERT_EQ(purged.exitCode, 0) << purged.out << purged.err;
    EXPECT_FALSE(fs::exists(Host(shared_)));
    EXPECT_FALSE(fs::exists(Host(u"C:\\ProgramData\\Qarnco")));
}

TEST_F(SetupTest, CommandLinesItDoesNotUnderstandChangeNothing) {
    // Malformed command lines: no command, a misspelled one, a missing or empty --product value,
    // --purge with install, --product given twice, --product with uninstall, an extra word, and
    // --help followed by a command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"instal"},
        {"install", "--product"},
        {"install", "--product", ""},
        {"install", "--purge"},
        {"install", "--product", source_.string(), "--product", source_.string()},
        {"uninstall", "--product", source_.string()},
        {"uninstall", "extra"},
        {"--help", "install"},
    };
    for (const auto& arguments : cases) {
        const auto result = Setup(arguments);
        std::string shown;
        for (const auto& a : arguments)
            shown += a + " ";
        // Each case exits 2 with usage on stderr.
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_NE(result.err.find("usage: tarvos-setup"), std::string::npos) << shown;
    }
    // None of them creates the program files folder or the registry, and --help alone exits 0.
    EXPECT_FALSE(fs::exists(root_.root() / "drive_c" / "Program Files"));
    EXPECT_FALSE(fs::exists(root_.root() / "registry"));
    EXPECT_EQ(Setup({"--help"}).exitCode, 0);
}

TEST_F(SetupTest, MissingProductFolderFailsBeforeLayingOutAnything) {
    // The missing folder fails with exit code 1, its path named in the error, and no product
    // folder or key.
    const auto result = Setup({"install", "--product", (root_.root() / "missing").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("missing"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(Host(product_)));
    EXPECT_FALSE(ProductKeyExists());
}

// Without --product, setup installs the folder it runs from; run again from the installed product
// folder, it leaves its own files alone.
TEST_F(SetupTest, InstallsTheFolderItRunsFrom) {
    // Stages the program with its library beside it, so it can run from a folder of its own.
    const fs::path staged = root_.root() / "staged";
    fs::create_directories(staged);
    fs::copy_file(kSetupProgram, staged / "tarvos-setup");
    fs::copy_file(kPlatformLibrary, staged / kPlatformLibrary.filename());
    // The size shows whether the program was copied intact.
    const auto size = fs::file_size(staged / "tarvos-setup");

    const auto first = RunProgram(staged / "tarvos-setup", {"install"}, root_.root());
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const fs::path installed = Host(product_);
    EXPECT_EQ(fs::file_size(installed / "tarvos-setup"), size);
    EXPECT_TRUE(fs::exists(installed / kPlatformLibrary.filename()));

    // Run from the installed folder, which is both source and target, the program must leave its
    // own file the same size.
    const auto fromProduct = RunProgram(installed / "tarvos-setup", {"install"}, root_.root());
    ASSERT_EQ(fromProduct.exitCode, 0) << fromProduct.out << fromProduct.err;
    EXPECT_EQ(fs::file_size(installed / "tarvos-setup"), size);
}

class SetupAsOtherAccount : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // When the base fixture has skipped, nothing more is set up.
        if (IsSkipped()) return;
        // The account is given only when the test runs as root; otherwise the test is skipped.
        nobody_ = NobodyWhenRoot();
        if (!nobody_) GTEST_SKIP() << "needs the account nobody";
        // The other account must be able to reach into the machine root.
        fs::permissions(root_.root(), fs::perms(0755));
    }
    std::optional<OtherAccount> nobody_;
};

// As the other account, every command exits 1 with the root message and creates no product folder
// or registry.
TEST_F(SetupAsOtherAccount, RefusesToRunWithoutRoot) {
    const std::vector<std::vector<std::string>> cases = {
        {"install", "--product", source_.string()}, {"uninstall"}, {"uninstall", "--purge"}};
    for (const auto& arguments : cases) {
        const auto result = RunProgram(kSetupProgram, arguments, root_.root(), nobody_);
        EXPECT_EQ(result.exitCode, 1) << arguments[0];
        EXPECT_NE(result.err.find("must run as root"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(Host(product_)));
    EXPECT_FALSE(fs::exists(root_.root() / "registry"));
}

// Every account appends to the log folder and writes the product's machine settings, but cannot
// change the product itself.
TEST_F(SetupAsOtherAccount, EveryAccountWritesTheLogAndTheSettingsOnly) {
    ASSERT_EQ(Install().exitCode, 0);
    const fs::path log = Host(product_ + u"\\log");
    const fs::path installed = Host(product_);
    // The child runs as nobody and returns a bit set: 1, 2 and 4 as the message below explains,
    // and 0 when all three checks hold.
    const int code = tarvos::testing::RunInChild(
        [&] {
            int failed = 0;
            // Creates and appends a file in the log folder, which is open to every account.
            const int record =
                ::open((log / "nobody.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (record < 0)
                failed |= 1;
            else
                ::close(record);
            // Opening the installed library for writing must fail for this account.
            const int intruder = ::open((installed / "CipherCore.dll").c_str(), O_WRONLY);
            if (intruder >= 0) failed |= 2;
            registry::Key key;
            // The product key must accept a write from this account.
            if (registry::Key::Open(registry::Root::kLocalMachine, kProductKey, registry::kWrite,
                                    key) != p::kErrorSuccess ||
                key.SetString(u"LastUser", u"nobody") != p::kErrorSuccess) {
                failed |= 4;
            }
            return failed;
        },
        nobody_);
    EXPECT_EQ(code, 0) << "1: cannot write the log; 2: can write the product; 4: cannot write "
                          "the settings; 97: it threw; 99: it could not become nobody";
    // Reading the value back in the parent shows the child's write was stored in the machine
    // settings.
    EXPECT_EQ(ProductSetting(u"LastUser"), u"nobody");
}

}  // namespace
