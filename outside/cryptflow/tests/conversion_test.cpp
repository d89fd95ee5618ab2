// Converting files in place: round trips, the keys of the second slot, result kinds, cancels,
// failures midway and a kill, after each of which every file is as it was or fully converted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "cryptflow_fixture.h"
#include "keyvault/file_keys.h"
#include "platform/file.h"
#include "platform/text.h"
#include "testing/cipher_inputs.h"
#include "testing/forked_child.h"
#include "testing/program_run.h"

namespace tarvos::cryptflow::test {
namespace {

using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gathers the engine's files of one result kind, in the engine's index order.
std::vector<std::u16string> FilesOfKind(const CCryptionImpl& engine, int32_t kind) {
    std::vector<std::u16string> files;
    for (int32_t i = 0; i < engine.GetTypeFileCount(kind); ++i)
        files.push_back(engine.GetTypeFileByIndex(kind, i));
    return files;
}

class ConversionTest : public CryptFlowTest {
protected:
    void SetUp() override {
        CryptFlowTest::SetUp();
        // Four files, one of them empty and one in a nested folder; the photo is last, and later
        // tests rely on files_.back() being it.
        files_ = {{Work() / "docs/report.txt", Content(70'000, 1)},
                  {Work() / "docs/deep/er/notes.md", Content(3, 2)},
                  {Work() / "docs/empty.bin", ""},
                  {Work() / "photo.jpg", Content(300'000, 3)}};
        for (const auto& [path, content] : files_)
            WriteFileBytes(path, content);
        // A relative link to report.txt, which every run must leave untouched and unfollowed.
        fs::create_symlink("report.txt", Work() / "docs/shortcut");
    }

    void ExpectAll(FileState state) {
        for (const auto& [path, content] : files_) {
            EXPECT_EQ(StateOf(path, content), state) << path;
        }
    }

    std::vector<std::pair<fs::path, std::string>> files_;
};

TEST_F(ConversionTest, EncryptThenDecryptRestoresEveryFileAndLeavesLinksAlone) {
    CCryptionImpl encrypt;
    ProgressRecorder progress;
    ASSERT_EQ(Init(encrypt, ListCommand(u'e', {Work() / "docs", Work() / "photo.jpg"}), &progress),
              0);
    ASSERT_EQ(encrypt.SetNewPassword(kPassword, u"the year"), 0);
    // Success: all four files encrypted, none failed, and the link is the only untouched item.
    EXPECT_EQ(encrypt.DoCryption(), 0);
    EXPECT_EQ(encrypt.m_failed, 0);
    EXPECT_EQ(encrypt.GetTypeFileCount(CRYPTFLOW_RESULT_ENCRYPTED), 4);
    EXPECT_THAT(FilesOfKind(encrypt, CRYPTFLOW_RESULT_UNTOUCHED),
                ElementsAre(Win(Work() / "docs/shortcut")));
    ExpectAll(FileState::kConverted);
    EXPECT_TRUE(fs::is_symlink(Work() / "docs/shortcut"));
    EXPECT_THAT(StagingLeftovers(Work()), IsEmpty());
    // The record's hint, and the progress climbing to 100.
    std::array<char16_t, 520> hint{};
    // The 520-character buffer has room for a hint of kMaxHintChars (518) plus its terminator.
    ASSERT_EQ(ZUZA_GetHintFromFile(Win(Work() / "photo.jpg.trv").c_str(), hint.data()), 0u);
    EXPECT_EQ(std::u16string(hint.data()), u"the year");
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back().second, 100);
    // Progress reports never go down, across all files.
    for (size_t i = 1; i < progress.reports.size(); ++i) {
        EXPECT_LE(progress.reports[i - 1].second, progress.reports[i].second);
    }

    CCryptionImpl decrypt;
    ASSERT_EQ(Init(decrypt, ListCommand(u'd', {Work() / "docs", Work() / "photo.jpg.trv"})), 0);
    decrypt.SetInputPwd(kPassword);
    EXPECT_EQ(decrypt.DoCryption(), 0);
    EXPECT_EQ(decrypt.GetTypeFileCount(CRYPTFLOW_RESULT_DECRYPTED), 4);
    // A second run on the same engine returns 2, the same value the abandoned and passwordless
    // runs give below.
    EXPECT_EQ(decrypt.DoCryption(), 2);
    ExpectAll(FileState::kAsItWas);
    for (const auto& [path, content] : files_)
        EXPECT_FALSE(fs::exists(path.string() + ".trv")) << path;
    EXPECT_THAT(StagingLeftovers(Work()), IsEmpty());
}

TEST_F(ConversionTest, TheSecondSlotHoldsThePersonalKeySoTheOwnerOpensEveryFile) {
    // Creates the master and random keys with the master password that opens every file at the end
    // of this test.
    ASSERT_EQ(BC_CreateMarsterAndRandomKey("Master 42"), BC_OK);
    ASSERT_EQ(Encrypt({Work() / "photo.jpg", Work() / "docs"}), 0);
    const std::u16string photo = Win(Work() / "photo.jpg.trv");

    // What AuthGate and SealStub ask: the file password, and the account's key 0 on slot 2.
    EXPECT_EQ(BC_IsPswdCorrect(photo.c_str(), kPassword), BC_OK);
    platform::SecretBytes personal;
    ASSERT_EQ(keyvault::PersonalFileKey(personal), 0u);
    int32_t matched = 0;
    // Slot 2 of the photo's record matches the account's personal key.
    ASSERT_EQ(ZUZA_CheckRandomKeyMatched(photo.c_str(), personal.data(), &matched), 0u);
    EXPECT_EQ(matched, 1);

    // A wrong password converts nothing; the master password opens every file.
    CCryptionImpl wrong;
    ASSERT_EQ(Init(wrong, ListCommand(u'd', {Work() / "photo.jpg.trv"})), 0);
    wrong.SetInputPwd(kWrongPassword);
    // A wrong password gives a result of 1, with one failure and the reason WRONG_PASSWORD; the
    // photo stays encrypted.
    EXPECT_EQ(wrong.DoCryption(), 1);
    EXPECT_EQ(wrong.m_failed, 1);
    uint32_t reason = 0;
    EXPECT_EQ(wrong.GetFailedFileByIndex(0, &reason), photo);
    EXPECT_EQ(reason, uint32_t(ZUZA_E_WRONG_PASSWORD));
    EXPECT_EQ(StateOf(Work() / "photo.jpg", files_.back().second), FileState::kConverted);

    // Decrypt with the master password opens both the photo and the docs files.
    EXPECT_EQ(Decrypt({Work() / "photo.jpg.trv", Work() / "docs"}, u"Master 42"), 0);
    ExpectAll(FileState::kAsItWas);
}

TEST_F(ConversionTest, TheTarvosCommandOpensTheEnginesFilesAndTheEngineOpensOldOnes) {
    ASSERT_EQ(Encrypt({Work() / "photo.jpg"}), 0);
    const fs::path passwordFile = root_.root() / "password";
    // The password file holds the password in UTF-8, ending with a newline.
    WriteFileBytes(passwordFile, platform::WideToUtf8(kPassword) + "\n");
    const fs::path out = Work() / "out";
    fs::create_directories(out);
    const tarvos::testing::ProgramResult run = tarvos::testing::RunProgram(
        TARVOS_PROGRAM,
        {"decrypt", (Work() / "photo.jpg.trv").string(), "--out", out.string(), "--password-file",
         passwordFile.string()},
        {.environment = tarvos::testing::MachineRootEnvironment(root_.root()), .ownSession = true});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(out / "photo.jpg"), files_.back().second);

    // Made before the second slot held the personal key: the password's key in both slots.
    const auto& [report, content] = files_.front();
    // Encrypts report.txt the old way, with the same 24-byte key in both slots and no personal
    // key.
    const std::vector<uint8_t> key = tarvos::testing::PasswordKey("Tarvos 2026", 24);
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW(Win(report).c_str(), nullptr,
                                            Win(report.string() + ".trv").c_str(), key.data(),
                                            key.data(), 24, 0, nullptr, nullptr),
              0u);
    // The original is removed so the decrypt can write it back under its own name.
    fs::remove(report);
    EXPECT_EQ(Decrypt({report.string() + ".trv"}), 0);
    EXPECT_EQ(StateOf(report, content), FileState::kAsItWas);
}

TEST_F(ConversionTest, ADoubleClickedFileIsDecryptedAndNamed) {
    ASSERT_EQ(Encrypt({Work() / "photo.jpg"}), 0);
    CCryptionImpl engine;
    // A bare quoted path, without -e or -d, is parsed as a double-clicked file.
    ASSERT_EQ(Init(engine, u"\"" + Win(Work() / "photo.jpg.trv") + u"\""), 0);
    EXPECT_EQ(engine.m_flags, CRYPTFLOW_FLAG_DECRYPT_OPENED);
    // The path is empty before the run and names the decrypted file after it.
    EXPECT_EQ(engine.GetDBCLKFilePath(), u"");
    engine.SetInputPwd(kPassword);
    EXPECT_EQ(engine.DoCryption(), 0);
    EXPECT_EQ(engine.GetDBCLKFilePath(), Win(Work() / "photo.jpg"));
    EXPECT_EQ(StateOf(Work() / "photo.jpg", files_.back().second), FileState::kAsItWas);
}

TEST_F(ConversionTest, AnAbandonedOrPasswordlessRunTouchesNothing) {
    CCryptionImpl abandoned;
    ASSERT_EQ(Init(abandoned, ListCommand(u'e', {Work() / "docs"})), 0);
    // Abandoning before the password is set makes the run return 2 with status ABANDONED, even
    // once a password is given.
    abandoned.DoFailOperation();
    ASSERT_EQ(abandoned.SetNewPassword(kPassword, nullptr), 0);
    EXPECT_EQ(abandoned.DoCryption(), 2);
    EXPECT_EQ(abandoned.m_status, CRYPTFLOW_STATUS_ABANDONED);

    CCryptionImpl passwordless;
    ASSERT_EQ(Init(passwordless, ListCommand(u'e', {Work() / "docs"})), 0);
    // Without a password the run returns 2.
    EXPECT_EQ(passwordless.DoCryption(), 2);
    // The suite's rule: 4 to 12 printable characters.
    EXPECT_EQ(passwordless.SetNewPassword(u"abc", nullptr), 3101);
    EXPECT_EQ(passwordless.SetNewPassword(u"abcdefghijklm", nullptr), 3102);
    EXPECT_EQ(passwordless.SetNewPassword(u"tab\there", nullptr), 3104);
    EXPECT_EQ(passwordless.DoCryption(), 2);
    ExpectAll(FileState::kAsItWas);
}

TEST_F(ConversionTest, ACancelStopsBetweenFilesOrWithinOne) {
    // Between files: report.txt's first report cancels, after the two files sorted before it.
    {
        CCryptionImpl engine;
        ProgressRecorder progress;
        progress.answer = [&](std::u16string_view text, int32_t) {
            // Cancels on report.txt's first report; the sorted walk has already converted notes.md
            // and empty.bin.
            return text == Win(files_[0].first) ? 1 : 0;
        };
        ASSERT_EQ(Init(engine, ListCommand(u'e', {Work() / "docs"}), &progress), 0);
        ASSERT_EQ(engine.SetNewPassword(kPassword, nullptr), 0);
        // A cancel gives a result of 1 without counting a failure; the cancelled file joins the
        // link among the untouched items.
        EXPECT_EQ(engine.DoCryption(), 1);
        EXPECT_EQ(engine.m_failed, 0);
        EXPECT_THAT(FilesOfKind(engine, CRYPTFLOW_RESULT_ENCRYPTED),
                    ElementsAre(Win(files_[1].first), Win(files_[2].first)));
        EXPECT_THAT(FilesOfKind(engine, CRYPTFLOW_RESULT_UNTOUCHED),
                    ElementsAre(Win(Work() / "docs/shortcut"), Win(files_[0].first)));
    }
    EXPECT_EQ(StateOf(files_[0].first, files_[0].second), FileState::kAsItWas);
    EXPECT_EQ(StateOf(files_[1].first, files_[1].second), FileState::kConverted);
    EXPECT_EQ(StateOf(files_[2].first, files_[2].second), FileState::kConverted);

    // Within the large file: CipherCore stops between chunks.
    CCryptionImpl engine;
    ProgressRecorder progress;
    progress.answer = [&](std::u16string_view text, int32_t percent) {
        // Cancels the photo partway, once its progress passes 40 percent; report.txt is converted
        // before it.
        return text == Win(Work() / "photo.jpg") && percent > 40 ? 1 : 0;
    };
    ASSERT_EQ(Init(engine, ListCommand(u'e', {Work() / "docs/report.txt", Work() / "photo.jpg"}),
                   &progress),
              0);
    ASSERT_EQ(engine.SetNewPassword(kPassword, nullptr), 0);
    EXPECT_EQ(engine.DoCryption(), 1);
    EXPECT_THAT(FilesOfKind(engine, CRYPTFLOW_RESULT_ENCRYPTED),
                ElementsAre(Win(Work() / "docs/report.txt")));
    uint32_t reason = 0;
    EXPECT_EQ(engine.GetFailedFileByIndex(0, &reason), Win(Work() / "photo.jpg"));
    // A cancel inside a file is reported as a failure with the reason CANCELLED, unlike a cancel
    // between files.
    EXPECT_EQ(reason, uint32_t(ZUZA_E_CANCELLED));
    EXPECT_EQ(StateOf(files_.front().first, files_.front().second), FileState::kConverted);
    EXPECT_EQ(StateOf(Work() / "photo.jpg", files_.back().second), FileState::kAsItWas);
    // The cancelled original keeps normal attributes, and no staging file is left.
    EXPECT_EQ(platform::GetFileAttributes(Work() / "photo.jpg"), platform::kAttrNormal);
    EXPECT_THAT(StagingLeftovers(Work()), IsEmpty());
}

TEST_F(ConversionTest, AFailureMidwayLeavesThatFileAsItWasAndTheOthersConverted) {
    // Its encrypted name is taken by another file, which stays as it is.
    WriteFileBytes(Work() / "docs/report.txt.trv", "someone else's");
    std::vector<fs::path> list;
    for (const auto& file : files_)
        list.push_back(file.first);
    CCryptionImpl engine;
    ASSERT_EQ(Init(engine, ListCommand(u'e', list)), 0);
    ASSERT_EQ(engine.SetNewPassword(kPassword, nullptr), 0);
    EXPECT_EQ(engine.DoCryption(), 1);
    EXPECT_EQ(engine.m_failed, 1);
    uint32_t reason = 0;
    EXPECT_EQ(engine.GetFailedFileByIndex(0, &reason), Win(files_.front().first));
    EXPECT_EQ(reason, uint32_t(ZUZA_E_EXISTS));
    EXPECT_EQ(ReadFileBytes(Work() / "docs/report.txt"), files_.front().second);
    EXPECT_EQ(ReadFileBytes(Work() / "docs/report.txt.trv"), "someone else's");
    for (size_t i = 1; i < files_.size(); ++i) {
        EXPECT_EQ(StateOf(files_[i].first, files_[i].second), FileState::kConverted);
    }
}

TEST_F(ConversionTest, AFileInUseOrDamagedFailsAloneAndStaysAsItIs) {
    {
        // Another program holds the report open without sharing: it cannot be read.
        const platform::File held = platform::File::Open(
            files_.front().first, platform::Access::kRead, platform::kShareNone);
        EXPECT_EQ(Encrypt({Work() / "docs", Work() / "photo.jpg"}), 1);
    }
    EXPECT_EQ(StateOf(files_.front().first, files_.front().second), FileState::kAsItWas);
    for (size_t i = 1; i < files_.size(); ++i) {
        EXPECT_EQ(StateOf(files_[i].first, files_[i].second), FileState::kConverted);
    }

    // One bit of the photo's data flipped: its digest fails, the encrypted file stays.
    const fs::path photo = Work() / "photo.jpg.trv";
    std::string bytes = ReadFileBytes(photo);
    // Flips the lowest bit of the middle byte of the encrypted photo.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    // The encrypted file's attributes are set back to normal before it is rewritten.
    ASSERT_TRUE(platform::SetFileAttributes(photo, platform::kAttrNormal));
    WriteFileBytes(photo, bytes);
    CCryptionImpl engine;
    ASSERT_EQ(Init(engine, ListCommand(u'd', {Work() / "docs", photo})), 0);
    engine.SetInputPwd(kPassword);
    EXPECT_EQ(engine.DoCryption(), 1);
    uint32_t reason = 0;
    EXPECT_EQ(engine.GetFailedFileByIndex(0, &reason), Win(photo));
    EXPECT_EQ(reason, uint32_t(ZUZA_E_DATA_DIGEST));
    EXPECT_EQ(ReadFileBytes(photo), bytes);
    // No decrypted photo is left behind for the damaged file.
    EXPECT_FALSE(fs::exists(Work() / "photo.jpg"));
    // Skips report.txt, never encrypted here, and the damaged photo; the files between them
    // decrypt back.
    for (size_t i = 1; i + 1 < files_.size(); ++i) {
        EXPECT_EQ(StateOf(files_[i].first, files_[i].second), FileState::kAsItWas);
    }
    EXPECT_THAT(StagingLeftovers(Work()), IsEmpty());
}

TEST_F(ConversionTest, AFullDiskFailsTheFileThatDoesNotFitAndKeepsIt) {
    // A file-size limit stands in for the full disk: writes past it fail as on a full volume.
    const std::u16string command = ListCommand(u'e', {Work() / "docs", Work() / "photo.jpg"});
    const auto numbers = tarvos::testing::RunInChild([&]() -> std::vector<int64_t> {
        ::signal(SIGXFSZ, SIG_IGN);
        // A 200,000-byte limit on file size: the photo's encrypted form does not fit, but the
        // other three files do.
        const rlimit limit{200'000, 200'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CCryptionImpl engine;
        // The init takes the command line as a character pointer, so the text is kept in the
        // fixture's member.
        commandLine_ = command;
        const CryptionInit init{nullptr, nullptr, commandLine_.c_str()};
        if (engine.InitCryptionImpl(init) != 0 || engine.SetNewPassword(kPassword, nullptr) != 0) {
            // -1 marks a setup failure, distinct from any run result.
            return {-1};
        }
        const int32_t result = engine.DoCryption();
        uint32_t reason = 0;
        engine.GetFailedFileByIndex(0, &reason);
        return {result, engine.GetFailedFileCount(),
                engine.GetTypeFileCount(CRYPTFLOW_RESULT_ENCRYPTED), int64_t(reason)};
    });
    ASSERT_TRUE(numbers.has_value());
    // The run gives 1, with one failure, three files encrypted and the reason WRITE.
    EXPECT_THAT(*numbers, ElementsAre(1, 1, 3, int64_t(ZUZA_E_WRITE)));
    EXPECT_EQ(StateOf(Work() / "photo.jpg", files_.back().second), FileState::kAsItWas);
    for (size_t i = 0; i + 1 < files_.size(); ++i) {
        EXPECT_EQ(StateOf(files_[i].first, files_[i].second), FileState::kConverted);
    }
    EXPECT_THAT(StagingLeftovers(Work()), IsEmpty());
}

TEST_F(ConversionTest, AKilledRunLeavesEveryFileAsItWasOrConverted) {
    std::vector<std::pair<fs::path, std::string>> many;
    // 24 files under one folder, so the run is still busy when it is killed.
    for (int i = 0; i < 24; ++i) {
        many.emplace_back(Work() / "bulk" / ("file" + std::to_string(i)), Content(400'000, 10 + i));
        WriteFileBytes(many.back().first, many.back().second);
    }
    const std::u16string command = ListCommand(u'e', {Work() / "bulk"});
    tarvos::testing::SignalPipe started;
    tarvos::testing::ChildProcess child([&]() -> int {
        CCryptionImpl engine;
        ProgressRecorder progress;
        bool told = false;
        progress.answer = [&](std::u16string_view, int32_t) {
            // Tells the parent once, on the first progress report, that conversion has begun.
            if (!told) started.Send();
            told = true;
            // Slows each report by 2 ms so the run lasts past the kill.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 0;
        };
        commandLine_ = command;
        const CryptionInit init{&ProgressRecorder::Callback, &progress, commandLine_.c_str()};
        if (engine.InitCryptionImpl(init) != 0 || engine.SetNewPassword(kPassword, nullptr) != 0) {
            return 1;
        }
        engine.DoCryption();
        return 0;
    });
    ASSERT_EQ(started.Receive(), '!');
    // Lets the run go 150 ms into its work, then kills it without warning.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child.pid(), SIGKILL);
    // The helper reports a signal death as 128 plus the signal number: 137 for SIGKILL.
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);

    size_t converted = 0;
    bool both = false;
    for (const auto& [path, content] : many) {
        const FileState state = StateOf(path, content);
        // A file may be as it was, converted or present in both forms, but never lost.
        EXPECT_NE(state, FileState::kLost) << path;
        if (state == FileState::kConverted) ++converted;
        // Killed between the move and the removal: nothing lost, the original still there.
        if (state == FileState::kBoth) both = true;
    }
    // At least one file must still be unconverted, or the kill tested nothing.
    EXPECT_LT(converted, many.size()) << "the run ended before the kill";

    // The next run converts the rest and leaves the killed run's staging alone.
    const int32_t again = Encrypt({Work() / "bulk"});
    // The rerun must succeed unless a file was left in both forms.
    EXPECT_TRUE(again == 0 || both) << again;
    for (const auto& [path, content] : many) {
        const FileState state = StateOf(path, content);
        // After the rerun, every file is converted or present in both forms.
        EXPECT_TRUE(state == FileState::kConverted || state == FileState::kBoth) << path;
    }
    // Staging files of the killed run are not walked, so none of them gains an encrypted copy
    // beside it.
    for (const fs::path& leftover : StagingLeftovers(Work())) {
        EXPECT_FALSE(fs::exists(leftover.string() + ".trv")) << leftover;
    }
}

}  // namespace
}  // namespace tarvos::cryptflow::test
