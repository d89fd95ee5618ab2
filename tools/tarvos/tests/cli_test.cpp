// tarvos as scripts use it: no terminal, the password from --password-file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "cli_fixture.h"
#include "platform/text.h"
#include "testing/cipher_inputs.h"

namespace tarvos::cli::testing {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A folder outside the machine root, reached through Z: (which maps /).
class OutsideFolder {
public:
    // mkdtemp fills in the XXXXXX and creates the folder, so each test gets its own.
    OutsideFolder() {
        std::string pattern = (fs::temp_directory_path() / "tarvos-outside-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Owner permissions are added back to every entry before removal, and errors go into error, so
    // the destructor never throws.
    ~OutsideFolder() {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it);
             it.increment(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// ---- Round trips -----------------------------------------------------------------------------

struct RoundTripCase {
    // Becomes the suffix of the test's name.
    const char* label;
    bool outsideRoot;  // on Z: rather than C:
    const char* name;
    // Bytes of sample content; 0 makes an empty file.
    size_t size;
};

class RoundTripTest : public TarvosCliTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Encrypts a sample file with a password file and checks the output's name, its read-only state
// and that the plaintext's first bytes are absent. It then removes the source and decrypts the
// .trv back to that name.
TEST_P(RoundTripTest, EncryptThenDecryptRestoresTheSameBytes) {
    const RoundTripCase& c = GetParam();
    // Created for every case but used only when the case asks for a folder outside the machine
    // root.
    const OutsideFolder outside;
    const fs::path folder = c.outsideRoot ? outside.path() : Work();
    const std::string content = SampleContent(c.size);
    const fs::path source = MakeFile(folder / c.name, content);
    // .trv is appended to the full name, extension included.
    const fs::path encrypted = folder / (std::string(c.name) + ".trv");

    const ProgramResult encrypt = TarvosWithPassword({"encrypt", source.string()});
    ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
    // Only the output path on stdout, and no progress bar on stderr when it is not a terminal.
    EXPECT_EQ(encrypt.out, Lines({encrypted}));
    EXPECT_EQ(encrypt.err, "");
    ASSERT_TRUE(fs::exists(encrypted));
    EXPECT_TRUE(IsReadOnly(encrypted));
    EXPECT_EQ(ReadFileBytes(source), content) << "the source must be left as it was";
    // Only the first 64 bytes are searched for; an empty file has nothing to look for.
    if (!content.empty()) {
        EXPECT_EQ(ReadFileBytes(encrypted).find(content.substr(0, 64)), std::string::npos)
            << "the content is stored in the clear";
    }

    // With the source gone, decryption can write back to its original name instead of meeting an
    // existing destination.
    fs::remove(source);
    const ProgramResult decrypt = TarvosWithPassword({"decrypt", encrypted.string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(decrypt.out, Lines({source}));
    EXPECT_EQ(ReadFileBytes(source), content);
}

// Each label becomes the test name. The cases cover drive C:, drive Z: with a non-ASCII name, an
// empty file and a name without an extension.
INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(RoundTripCase{"DriveC", false, "report.txt", 100'000},
                      RoundTripCase{"DriveZNonAsciiName", true, "résumé 1.txt", 3 * 32768 + 1},
                      RoundTripCase{"EmptyFile", false, "empty.dat", 0},
                      RoundTripCase{"NameWithoutExtension", false, "README", 5000}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// --out is used in both directions, and at the end the work folder must hold only the source and
// the two output folders.
TEST_F(TarvosCliTest, OutFolderReceivesTheOutputAndNothingLandsBesideTheSource) {
    const std::string content = SampleContent(70'000, 7);
    const fs::path source = MakeFile(Work() / "plan.pdf", content);
    fs::create_directories(Work() / "enc");
    fs::create_directories(Work() / "dec");

    const ProgramResult encrypt =
        TarvosWithPassword({"encrypt", source.string(), "--out", (Work() / "enc").string()});
    ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
    EXPECT_EQ(encrypt.out, Lines({Work() / "enc" / "plan.pdf.trv"}));

    // The --opt=value form and options before files.
    const ProgramResult decrypt =
        TarvosWithPassword({"decrypt", "--out=" + (Work() / "dec").string(),
                            (Work() / "enc" / "plan.pdf.trv").string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(decrypt.out, Lines({Work() / "dec" / "plan.pdf"}));
    EXPECT_EQ(ReadFileBytes(Work() / "dec" / "plan.pdf"), content);
    // NamesIn sorts, so the expected list is given in sorted order.
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"dec", "enc", "plan.pdf"}));
}

TEST_F(TarvosCliTest, RelativePathsAreTakenFromTheWorkingFolder) {
    const fs::path source = MakeFile(Work() / "notes.txt", "relative");
    // The working folder is changed so the child inherits it, and it is restored right after the
    // run, before any assertion can return early.
    const fs::path previous = fs::current_path();
    fs::current_path(Work());
    const ProgramResult encrypt = TarvosWithPassword({"encrypt", "notes.txt"});
    fs::current_path(previous);
    ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
    EXPECT_EQ(encrypt.out, Lines({Work() / "notes.txt.trv"}));
}

// Exit code 1 and no .trv beside the source: the --out folder is checked before any file is
// touched.
TEST_F(TarvosCliTest, MissingOutFolderStopsBeforeAnyFile) {
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    const ProgramResult result = TarvosWithPassword(
        {"encrypt", source.string(), "--out", (Work() / "no-such-folder").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("no-such-folder does not exist"));
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"a.txt"}));
}

// ---- Self-decrypting files ---------------------------------------------------------------------

TEST_F(TarvosCliTest, SelfDecryptingFileRoundTrip) {
    // The build stages the template beside tarvos, which depends on it.
    ASSERT_TRUE(fs::exists(kTarvosProgram.parent_path() / "SealStubTemplate.exe"));
    const std::string content = SampleContent(200'000, 3);
    const fs::path source = MakeFile(Work() / "photo.jpg", content);
    // The self-decrypting output gets .exe appended to the full name.
    const fs::path program = Work() / "photo.jpg.exe";

    const ProgramResult encrypt =
        TarvosWithPassword({"encrypt", "--sfx", "--hint", "the usual", source.string()});
    ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
    EXPECT_EQ(encrypt.out, Lines({program}));
    // The output starts with the MZ signature of a Windows executable.
    EXPECT_EQ(ReadFileBytes(program).substr(0, 2), "MZ");

    const ProgramResult check = TarvosWithPassword({"check", program.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_THAT(check.out, HasSubstr("self-decrypting file; the password opens it"));

    // hint needs no password, so the runner without a password file is used.
    const ProgramResult hint = Tarvos({"hint", program.string()});
    EXPECT_EQ(hint.exitCode, 0) << hint.err;
    EXPECT_EQ(hint.out, "the usual\n");

    const ProgramResult wrong =
        TarvosWithPassword({"decrypt", program.string(), "--out", Work().string()}, kWrongPassword);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_THAT(wrong.err, HasSubstr("wrong password"));

    // A separate output folder, since photo.jpg is still in the work folder.
    fs::create_directories(Work() / "out");
    const ProgramResult decrypt =
        TarvosWithPassword({"decrypt", program.string(), "--out", (Work() / "out").string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(decrypt.out, Lines({Work() / "out" / "photo.jpg"}));
    EXPECT_EQ(ReadFileBytes(Work() / "out" / "photo.jpg"), content);
}

// ---- Hints -----------------------------------------------------------------------------------

TEST_F(TarvosCliTest, HintIsShownWithoutThePassword) {
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    // A non-ASCII hint with an em dash and an umlaut must come back byte for byte as UTF-8.
    const std::string hint = "Name of our first cat — Müsli";
    ASSERT_EQ(TarvosWithPassword({"encrypt", source.string(), "--hint", hint}).exitCode, 0);

    const ProgramResult shown = Tarvos({"hint", (Work() / "a.txt.trv").string()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, hint + "\n");
}

TEST_F(TarvosCliTest, HintSaysSoWhenThereIsNone) {
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    ASSERT_EQ(TarvosWithPassword({"encrypt", source.string()}).exitCode, 0);

    const ProgramResult shown = Tarvos({"hint", (Work() / "a.txt.trv").string()});
    EXPECT_EQ(shown.exitCode, 0);
    // With no hint stored, stdout stays empty and the notice goes to stderr.
    EXPECT_EQ(shown.out, "");
    EXPECT_THAT(shown.err, HasSubstr("a.txt.trv: no hint is stored"));
}

TEST_F(TarvosCliTest, HintLongerThanTheFileCanHoldIsRefused) {
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    // 519 characters, one more than the 518 the message names. A refused hint is a usage error,
    // exit code 2, and leaves no output file.
    const ProgramResult result =
        TarvosWithPassword({"encrypt", source.string(), "--hint", std::string(519, 'h')});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("hint is longer than 518"));
    EXPECT_FALSE(fs::exists(Work() / "a.txt.trv"));
}

// ---- Passwords -------------------------------------------------------------------------------

class EncryptedFileTest : public TarvosCliTest {
protected:
    // Each test in this fixture starts from ledger.xls encrypted with kPassword, plus an empty out
    // folder.
    void SetUp() override {
        content_ = SampleContent(50'000, 5);
        source_ = MakeFile(Work() / "ledger.xls", content_);
        const ProgramResult encrypt = TarvosWithPassword({"encrypt", source_.string()});
        ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
        encrypted_ = Work() / "ledger.xls.trv";
        out_ = Work() / "out";
        fs::create_directories(out_);
    }

    std::string content_;
    fs::path source_, encrypted_, out_;
};

TEST_F(EncryptedFileTest, WrongPasswordFailsAndWritesNothing) {
    const ProgramResult result = TarvosWithPassword(
        {"decrypt", encrypted_.string(), "--out", out_.string()}, kWrongPassword);
    EXPECT_EQ(result.exitCode, 1);
    // The whole of stderr is compared: the tarvos prefix, the file and the reason, on one line.
    EXPECT_EQ(result.err, "tarvos: " + encrypted_.string() + ": wrong password\n");
    EXPECT_EQ(result.out, "");
    // A wrong password leaves the output folder empty.
    EXPECT_THAT(NamesIn(out_), IsEmpty());
}

TEST_F(EncryptedFileTest, CheckTellsWhetherThePasswordOpensTheFile) {
    const ProgramResult good = TarvosWithPassword({"check", encrypted_.string()});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, encrypted_.string() + ": encrypted file; the password opens it\n");

    const ProgramResult bad = TarvosWithPassword({"check", encrypted_.string()}, kWrongPassword);
    // A password that does not open the file makes the exit code 1, even though the check itself
    // ran.
    EXPECT_EQ(bad.exitCode, 1) << bad.err;
    EXPECT_EQ(bad.out, encrypted_.string() + ": encrypted file; the password does not open it\n");
}

TEST_F(EncryptedFileTest, TheOwnersMasterPasswordOpensTheSecondSlot) {
    // A lock leaves only the second slot, which holds the account's personal file key.
    const ProgramResult lock = Tarvos({"lock", encrypted_.string()});
    ASSERT_EQ(lock.exitCode, 0) << lock.err;
    // After the lock, the file's own password no longer opens it, so check exits 1.
    const ProgramResult before = TarvosWithPassword({"check", encrypted_.string()});
    EXPECT_EQ(before.exitCode, 1) << before.err;

    // The account's master password must be set up before tarvos can open the second slot with it.
    ASSERT_EQ(BC_CreateMarsterAndRandomKey(std::string(kMasterPassword).c_str()), BC_OK);
    const ProgramResult check = TarvosWithPassword({"check", encrypted_.string()}, kMasterPassword);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The description now includes locked.
    EXPECT_EQ(check.out, encrypted_.string() + ": encrypted file, locked; the password opens it\n");
    const ProgramResult wrong = TarvosWithPassword({"check", encrypted_.string()}, kWrongPassword);
    EXPECT_EQ(wrong.exitCode, 1) << wrong.err;

    const ProgramResult decrypt = TarvosWithPassword(
        {"decrypt", encrypted_.string(), "--out", out_.string()}, kMasterPassword);
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(ReadFileBytes(out_ / "ledger.xls"), content_);
}

TEST_F(TarvosCliTest, FilesWithThePasswordKeyInBothSlotsStillOpen) {
    // How encrypted files were made before the second slot held the personal file key.
    const std::string content = SampleContent(20'000, 9);
    const fs::path source = MakeFile(Work() / "old.doc", content);
    const fs::path encrypted = Work() / "old.doc.trv";
    // A 24-byte key from the password is passed as both keys, so both slots hold it.
    const std::vector<uint8_t> key = tarvos::testing::PasswordKey(std::string(kPassword), 24);
    // The file is made directly through the library rather than through tarvos.
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW(platform::Utf8ToWide(source.string()).c_str(), nullptr,
                                            platform::Utf8ToWide(encrypted.string()).c_str(),
                                            key.data(), key.data(), 24, 0, nullptr, nullptr),
              ZUZA_OK);
    fs::remove(source);

    const ProgramResult check = TarvosWithPassword({"check", encrypted.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // Without --out, the file is decrypted beside itself, to the name of the removed source.
    const ProgramResult decrypt = TarvosWithPassword({"decrypt", encrypted.string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(ReadFileBytes(source), content);
}

TEST_F(EncryptedFileTest, ExistingDestinationIsNamedAndLeftAlone) {
    // The bytes are saved to show that the refused run left the existing file as it was.
    const std::string encryptedBytes = ReadFileBytes(encrypted_);
    const ProgramResult again = TarvosWithPassword({"encrypt", source_.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "tarvos: " + source_.string() + ": the destination file already exists: " +
                             encrypted_.string() + "\n");
    EXPECT_EQ(ReadFileBytes(encrypted_), encryptedBytes);

    // Decrypting next to the original, which is still there.
    const ProgramResult decrypt = TarvosWithPassword({"decrypt", encrypted_.string()});
    // Decryption is refused the same way, naming the source as the existing destination.
    EXPECT_EQ(decrypt.exitCode, 1);
    EXPECT_EQ(decrypt.err, "tarvos: " + encrypted_.string() +
                               ": the destination file already exists: " + source_.string() + "\n");
    EXPECT_EQ(ReadFileBytes(source_), content_);
}

TEST_F(EncryptedFileTest, DamagedDataIsReportedAndNotWritten) {
    std::string bytes = ReadFileBytes(encrypted_);
    // Encrypted outputs are read-only, so write permission is added before the file is rewritten.
    fs::permissions(encrypted_, fs::perms::owner_write, fs::perm_options::add);
    // One bit is flipped 100 bytes before the end of the file.
    bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 0x01);
    MakeFile(encrypted_, bytes);

    const ProgramResult result =
        TarvosWithPassword({"decrypt", encrypted_.string(), "--out", out_.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("ledger.xls.trv: the data is damaged"));
    // Damaged data leaves no partial output in the out folder.
    EXPECT_THAT(NamesIn(out_), IsEmpty());
}

TEST_F(TarvosCliTest, PasswordFileGivesItsFirstLineOnly) {
    const fs::path source = MakeFile(Work() / "a.txt", "first line only");
    // Written on Windows: CR LF, and more lines after the password.
    const fs::path windowsStyle = PasswordFile(std::string(kPassword) + "\r\nnot this\n");
    ASSERT_EQ(
        Tarvos({"encrypt", source.string(), "--password-file", windowsStyle.string()}).exitCode, 0);
    fs::remove(source);
    // No newline at all.
    const fs::path bare = PasswordFile(std::string(kPassword));
    const ProgramResult decrypt =
        Tarvos({"decrypt", (Work() / "a.txt.trv").string(), "--password-file", bare.string()});
    // Only the first line counts, with CR LF, with LF or with no newline, so both files give the
    // same password.
    EXPECT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(ReadFileBytes(source), "first line only");
}

struct PasswordFailureCase {
    const char* label;
    std::optional<std::string> passwordFileContents;  // nullopt: no such password file
    // Must appear somewhere in stderr.
    const char* message;
};

class PasswordFailureTest : public TarvosCliTest,
                            public ::testing::WithParamInterface<PasswordFailureCase> {};

TEST_P(PasswordFailureTest, NothingIsEncrypted) {
    const PasswordFailureCase& c = GetParam();
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    // For nullopt, the path names a file in the machine root that is never created.
    const fs::path passwordFile = c.passwordFileContents ? PasswordFile(*c.passwordFileContents)
                                                         : root_.root() / "no-such-password-file";
    const ProgramResult result =
        Tarvos({"encrypt", source.string(), "--password-file", passwordFile.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // Every failure stops before encryption, so the work folder still holds only the source.
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"a.txt"}));
}

// The cases are a missing file, an empty first line followed by another line, 1025 bytes (one past
// the 1024 limit) and text outside the system code page.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordFailureTest,
    ::testing::Values(
        PasswordFailureCase{"MissingFile", std::nullopt, "cannot open the password file"},
        PasswordFailureCase{"EmptyFirstLine", "\nsecret\n", "is empty"},
        PasswordFailureCase{"TooLong", std::string(1025, 'p') + "\n", "longer than 1024 bytes"},
        // Cyrillic has no place in the system code page: every letter would become '?'.
        PasswordFailureCase{"OutsideCodePage", "пароль\n", "system code page"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TarvosCliTest, WithoutTerminalOrPasswordFileNothingIsEncrypted) {
    const fs::path source = MakeFile(Work() / "a.txt", "a");
    // The child runs in its own session without a password file, so there is no terminal to ask
    // on.
    const ProgramResult result = Tarvos({"encrypt", source.string()});
    EXPECT_EQ(result.exitCode, 1);
    // The message points the user to --password-file.
    EXPECT_THAT(result.err, HasSubstr("--password-file"));
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"a.txt"}));
}

// ---- Several files, files that are not what they should be ------------------------------------

TEST_F(TarvosCliTest, FailingFilesAreReportedAndTheOthersStillProcessed) {
    const fs::path a = MakeFile(Work() / "a.txt", "alpha");
    const fs::path b = MakeFile(Work() / "b.txt", "bravo");
    fs::create_directories(Work() / "folder");
    const fs::path missing = Work() / "missing.txt";

    // Four inputs in one run: two good files around a missing path and a folder.
    const ProgramResult encrypt = TarvosWithPassword(
        {"encrypt", a.string(), missing.string(), (Work() / "folder").string(), b.string()});
    // One failing input makes the whole run exit 1, while the good files are still done in the
    // order given.
    EXPECT_EQ(encrypt.exitCode, 1);
    EXPECT_EQ(encrypt.out, Lines({Work() / "a.txt.trv", Work() / "b.txt.trv"}));
    // The errors appear in input order, one line each.
    EXPECT_EQ(encrypt.err, "tarvos: " + missing.string() + ": no such file\n" + "tarvos: " +
                               (Work() / "folder").string() + ": is a folder, not a file\n");

    fs::create_directories(Work() / "out");
    // b.txt is plain, so its decryption fails between two that succeed.
    const ProgramResult decrypt =
        TarvosWithPassword({"decrypt", (Work() / "a.txt.trv").string(), b.string(),
                            (Work() / "b.txt.trv").string(), "--out", (Work() / "out").string()});
    EXPECT_EQ(decrypt.exitCode, 1);
    EXPECT_EQ(decrypt.out, Lines({Work() / "out" / "a.txt", Work() / "out" / "b.txt"}));
    EXPECT_EQ(decrypt.err, "tarvos: " + b.string() + ": not an encrypted file\n");
    // out/b.txt comes from decrypting b.txt.trv, so it holds the original bytes.
    EXPECT_EQ(ReadFileBytes(Work() / "out" / "b.txt"), "bravo");
}

TEST_F(TarvosCliTest, DestinationPathLongerThanWindowsAllowsIsRefused) {
    // C:\work\ + 250 characters + .trv is past the 258 characters a destination may have.
    const fs::path source = MakeFile(Work() / (std::string(246, 'n') + ".txt"), "long");
    const ProgramResult result = TarvosWithPassword({"encrypt", source.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tarvos: " + source.string() + ": the path is too long\n");
    // Only the source is left in the work folder.
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{source.filename().string()}));
}

class NotEncryptedTest : public TarvosCliTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotEncryptedTest, IsReportedAsSuch) {
    // Large enough to be read past any header.
    const fs::path plain = MakeFile(Work() / "plain.txt", SampleContent(10'000, 9));
    // Runs decrypt or check, each with a password file.
    const ProgramResult result = TarvosWithPassword({GetParam(), plain.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tarvos: " + plain.string() + ": not an encrypted file\n");
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"plain.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Commands, NotEncryptedTest, ::testing::Values("decrypt", "check"),
                         [](const auto& testCase) { return std::string(testCase.param); });

TEST_F(TarvosCliTest, HintAndLockRefuseFilesThatAreNotEncrypted) {
    const fs::path plain = MakeFile(Work() / "plain.txt", SampleContent(10'000, 9));
    // hint and lock take no password file, so the plain runner is used.
    for (const char* command : {"hint", "lock"}) {
        const ProgramResult result = Tarvos({command, plain.string()});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.err, "tarvos: " + plain.string() + ": not an encrypted file\n") << command;
    }
    // Neither command changed the plain file.
    EXPECT_EQ(ReadFileBytes(plain), SampleContent(10'000, 9));
}

// ---- Command line ------------------------------------------------------------------------------

class UsageErrorTest : public TarvosCliTest,
                       public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UsageErrorTest, ExitsWithTwoAndDoesNothing) {
    MakeFile(Work() / "a.txt", "a");
    std::vector<std::string> arguments = GetParam();
    for (auto& argument : arguments) {
        // FILE in a case is replaced by the path of the existing a.txt.
        if (argument == "FILE") argument = (Work() / "a.txt").string();
    }
    const ProgramResult result = Tarvos(arguments);
    EXPECT_EQ(result.exitCode, 2);
    // Every usage error points to tarvos --help on stderr, prints nothing on stdout and creates no
    // file.
    EXPECT_THAT(result.err, HasSubstr("tarvos --help"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"a.txt"}));
}

// The cases are: no arguments, an unknown command, no file, an unknown option, --out without a
// value, a value given to --sfx, a repeated --hint, encrypt-only options on decrypt, two files for
// check, options that hint and lock do not take, and lock without a file.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrorTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"frobnicate", "FILE"},
                      std::vector<std::string>{"encrypt"},
                      std::vector<std::string>{"encrypt", "--bogus", "FILE"},
                      std::vector<std::string>{"encrypt", "FILE", "--out"},
                      std::vector<std::string>{"encrypt", "--sfx=yes", "FILE"},
                      std::vector<std::string>{"encrypt", "--hint", "a", "--hint", "b", "FILE"},
                      std::vector<std::string>{"decrypt", "--sfx", "FILE"},
                      std::vector<std::string>{"decrypt", "--hint", "h", "FILE"},
                      std::vector<std::string>{"check", "FILE", "FILE"},
                      std::vector<std::string>{"hint", "--password-file", "p", "FILE"},
                      std::vector<std::string>{"lock", "--out", "d", "FILE"},
                      std::vector<std::string>{"lock"}));

TEST_F(TarvosCliTest, HelpGoesToStdout) {
    // --help alone lists each command on stdout with exit code 0.
    const ProgramResult overview = Tarvos({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"encrypt", "decrypt", "check", "hint", "lock"}) {
        EXPECT_THAT(overview.out, HasSubstr(command));
    }
    // Help for one command also goes to stdout, and stderr stays empty.
    const ProgramResult encryptHelp = Tarvos({"encrypt", "--help"});
    EXPECT_EQ(encryptHelp.exitCode, 0);
    EXPECT_THAT(encryptHelp.out, HasSubstr("--sfx"));
    EXPECT_EQ(encryptHelp.err, "");
}

TEST_F(TarvosCliTest, DoubleDashEndsOptions) {
    // A file literally named --out in the work folder.
    MakeFile(Work() / "--out", "dashing");
    const fs::path previous = fs::current_path();
    fs::current_path(Work());
    // After --, the word --out is a file name rather than the option, so it is encrypted to
    // --out.trv.
    const ProgramResult encrypt =
        Tarvos({"encrypt", "--password-file", PasswordFile(std::string(kPassword)).string(), "--",
                "--out"});
    fs::current_path(previous);
    EXPECT_EQ(encrypt.exitCode, 0) << encrypt.err;
    EXPECT_TRUE(fs::exists(Work() / "--out.trv"));
}

}  // namespace
}  // namespace tarvos::cli::testing
