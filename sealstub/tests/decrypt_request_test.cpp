// Decrypt requests against self-decrypting files made by CipherCore.dll: which key opens which
// file, where the output goes, what the user is told, and what is left on disk on each failure.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "decrypt_result.h"
#include "platform/file.h"
#include "sealed_file_fixture.h"
#include "stub_texts.h"
#include "testing/forked_child.h"

namespace tarvos::sealstub::test {
namespace {

namespace fs = std::filesystem;

// The password that passwordKey_ is derived from; at ten characters it stays below the thirteen
// that the stub refuses before any decryption.
constexpr char16_t kPassword[] = u"opensesame";

// Copies the English text into a string so that it compares directly with the texts the message
// recorder keeps.
std::u16string English(TextId id) {
    return std::u16string(StubText(id, kEnglish));
}

// A request with the typed password only, an empty key and the hint flag false, so it decrypts and
// writes output instead of showing the hint.
DecryptRequest ByPassword(std::u16string_view password) {
    return DecryptRequest{password, {}, 0, false};
}

// The password text is the master password the user gave; only the key opens the file.
DecryptRequest ByKeyStoreKey(const std::vector<uint8_t>& key) {
    // Unlike ByPassword, this request carries a key and sets the third field to 1.
    return DecryptRequest{u"master", key, 1, false};
}

// A request with the last field true shows only the hint: the hint test expects kResultOk and no
// output file.
DecryptRequest HintOnly() {
    return DecryptRequest{u"", {}, 0, true};
}

// Every Seal here gets both keys: passwordKey_ is the 24-byte key from kPassword, and storeKey24_
// is a fixed 24-byte key-store key.
class DecryptRequestTest : public SealedFileTest {
protected:
    const std::vector<uint8_t> passwordKey_ = PasswordKey("opensesame", 24);
    const std::vector<uint8_t> storeKey24_ = std::vector<uint8_t>(24, 0x5A);
};

TEST_F(DecryptRequestTest, PasswordOpensPayloadsWithAndWithoutHint) {
    for (const char16_t* hint : {static_cast<const char16_t*>(nullptr), u"the usual"}) {
        SCOPED_TRACE(hint ? "kind 0x05" : "kind 0x01");
        const std::string name = hint ? "hinted.txt" : "plain.txt";
        // 5000 + 3072 + 17 = 8089 bytes, a size that is not a round number.
        const std::string contents = Pattern(5000 + 1024 * 3 + 17, hint ? 2 : 3);
        Seal(name, contents, "sealed.exe", passwordKey_, storeKey24_, hint);

        EXPECT_EQ(Run("sealed.exe", ByPassword(kPassword)), kResultOk);
        EXPECT_EQ(ReadBytes(Host(name)), contents);
        EXPECT_TRUE(messages_.warnings.empty());
        ASSERT_EQ(messages_.questions.size(), 1u);
        // The last question is the stub's own path in Windows form followed by the kDecrypted
        // text; with no answers queued it still led to the file being opened.
        EXPECT_EQ(messages_.questions[0], Win("sealed.exe") + English(TextId::kDecrypted));
        ASSERT_EQ(opener_.opened.size(), 1u);
        EXPECT_EQ(opener_.opened[0], Host(name));

        // Removes the sealed file and clears both recorders, so the second pass seals afresh and
        // counts only its own messages.
        fs::remove(Host("sealed.exe"));
        messages_ = {};
        opener_ = {};
    }
}

TEST_F(DecryptRequestTest, KeyLengthsOtherThan24OpenOnlyWithTheKeyStoreKey) {
    for (const int32_t keyLength : {16, 24, 32}) {
        SCOPED_TRACE(keyLength);
        const std::string sealed = "sealed" + std::to_string(keyLength) + ".exe";
        const std::string name = "data" + std::to_string(keyLength) + ".bin";
        const std::vector<uint8_t> storeKey(static_cast<size_t>(keyLength),
                                            static_cast<uint8_t>(keyLength));
        Seal(name, Pattern(3000), sealed, PasswordKey("opensesame", keyLength), storeKey);

        // Only the 24-byte password key opens the file by password; a 16- or 32-byte file answers
        // kResultWrongKey and writes nothing.
        const uint32_t byPassword = Run(sealed, ByPassword(kPassword));
        if (keyLength == 24) {
            EXPECT_EQ(byPassword, kResultOk);
            // Removes the output so that the key-store run below does not stop at the
            // output-exists question.
            fs::remove(Host(name));
        } else {
            EXPECT_EQ(byPassword, kResultWrongKey);
            EXPECT_FALSE(fs::exists(Host(name)));
        }
        EXPECT_EQ(Run(sealed, ByKeyStoreKey(storeKey)), kResultOk);
        EXPECT_EQ(ReadBytes(Host(name)), Pattern(3000));
    }
    // Two warnings: one for the 16-byte file and one for the 32-byte file, whose password runs
    // failed.
    EXPECT_EQ(messages_.warnings, std::vector<std::u16string>(2, English(TextId::kWrongPassword)));
}

TEST_F(DecryptRequestTest, BadPasswordsGetTheWrongPasswordMessageAndNoOutput) {
    // The 13-character password is the right one: it must be refused before any decryption.
    const std::vector<uint8_t> thirteen = PasswordKey("thirteenchars", 24);
    Seal("a.txt", "secret", "sealed.exe", thirteen, storeKey24_);
    Seal("b.txt", "secret", "other.exe", passwordKey_, storeKey24_);
    struct Case {
        const char* sealed;
        std::u16string_view password;
    } const cases[] = {
        {"sealed.exe", u"thirteenchars"},
        {"other.exe", u""},
        {"other.exe", u"abc"},
        {"other.exe", u"opensesamf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sealed));
        messages_ = {};
        // IsWrongPassword accepts any wrong-password result, because the empty, short and
        // thirteen-character cases need not share one code.
        EXPECT_TRUE(IsWrongPassword(Run(c.sealed, ByPassword(c.password))));
        EXPECT_EQ(messages_.warnings, std::vector<std::u16string>{English(TextId::kWrongPassword)});
        EXPECT_TRUE(messages_.questions.empty());
    }
    // No case created either output, not even the right thirteen-character password.
    EXPECT_FALSE(fs::exists(Host("a.txt")));
    EXPECT_FALSE(fs::exists(Host("b.txt")));
}

TEST_F(DecryptRequestTest, ExistingOutputIsReplacedOnlyWhenTheUserSaysYes) {
    Seal("letter.txt", "new contents", "sealed.exe", passwordKey_, storeKey24_);
    WriteFile("letter.txt", "old contents");

    messages_.answers = {false};
    // Answering no leaves the old file untouched, ends with kResultOutputExists and asks only the
    // one question.
    EXPECT_EQ(Run("sealed.exe", ByPassword(kPassword)), kResultOutputExists);
    EXPECT_EQ(ReadBytes(Host("letter.txt")), "old contents");
    EXPECT_EQ(messages_.questions, std::vector<std::u16string>{English(TextId::kOutputExists)});
    EXPECT_TRUE(messages_.warnings.empty());

    messages_ = {};
    messages_.answers = {true, false};  // replace it, then do not open it
    EXPECT_EQ(Run("sealed.exe", ByPassword(kPassword)), kResultOk);
    EXPECT_EQ(ReadBytes(Host("letter.txt")), "new contents");
    // The replace question, then the decrypted-and-open question, which is answered no.
    EXPECT_EQ(messages_.questions.size(), 2u);
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(DecryptRequestTest, HintRequestShowsTheHintPaddedWithSpacesAndWritesNothing) {
    Seal("a.txt", "x", "hinted.exe", passwordKey_, storeKey24_, u"my cat's name");
    Seal("b.txt", "x", "plain.exe", passwordKey_, storeKey24_);
    // The hint caption must come in Korean, while the hint text itself is used as given.
    language_ = kKorean;

    EXPECT_EQ(Run("hinted.exe", HintOnly()), kResultOk);
    EXPECT_EQ(Run("plain.exe", HintOnly()), kResultOk);
    // The stub pads the hint with 56 spaces; a file without a hint yields those spaces alone.
    const std::u16string spaces(56, u' ');
    EXPECT_EQ(messages_.hints, (std::vector<std::u16string>{u"my cat's name" + spaces, spaces}));
    EXPECT_EQ(
        messages_.hintCaptions,
        std::vector<std::u16string>(2, std::u16string(StubText(TextId::kHintCaption, kKorean))));
    EXPECT_FALSE(fs::exists(Host("a.txt")));
    EXPECT_FALSE(fs::exists(Host("b.txt")));
}

TEST_F(DecryptRequestTest, FilesWithoutAUsablePayloadAreSystemFailures) {
    Seal("a.txt", "contents", "sealed.exe", passwordKey_, storeKey24_);
    std::string image = ReadBytes(Host("sealed.exe"));
    std::string plainKind = image;
    plainKind[PayloadOf(image).offset] = 0x02;  // the kind byte of an ordinary encrypted file
    WriteFile("kind2.exe", plainKind);
    WriteFile("text.exe", "not an executable at all");

    struct Case {
        const char* file;
        uint32_t result;
    } const cases[] = {
        {"stub.exe", kResultNoPayload},  // the placeholder "1" of an unfilled stub
        {"text.exe", kResultNoPayload},
        {"missing.exe", kResultNoPayload},
        {"kind2.exe", kResultWrongKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages_ = {};
        // Each of the four failures, whatever its result code, shows the same system-failure
        // warning.
        EXPECT_EQ(Run(c.file, ByPassword(kPassword)), c.result);
        EXPECT_EQ(messages_.warnings, std::vector<std::u16string>{English(TextId::kSystemFailure)});
    }
    EXPECT_FALSE(fs::exists(Host("a.txt")));
}

TEST_F(DecryptRequestTest, DamagedDataKeepsTheOutputAndReportsAFailure) {
    const std::string contents = Pattern(4096);
    Seal("a.bin", contents, "sealed.exe", passwordKey_, storeKey24_);
    std::string image = ReadBytes(Host("sealed.exe"));
    // The last data byte: before the data digest and the length trailer.
    const PayloadPlace payload = PayloadOf(image);
    // Going back from the end, 4 bytes of length trailer and 20 of digest are skipped; one more
    // step reaches the last data byte, whose low bit is flipped.
    image[payload.offset + payload.size - 4 - 20 - 1] ^= 0x01;
    WriteFile("damaged.exe", image);

    EXPECT_EQ(Run("damaged.exe", ByPassword(kPassword)), kResultDamaged);
    EXPECT_EQ(messages_.warnings, std::vector<std::u16string>{English(TextId::kSystemFailure)});
    const std::string output = ReadBytes(Host("a.bin"));
    ASSERT_EQ(output.size(), contents.size());
    EXPECT_NE(output, contents);
    // The first 4000 bytes are intact, so the stub writes the output before it finds the damage
    // and leaves the 4096-byte file in place.
    EXPECT_EQ(output.substr(0, 4000), contents.substr(0, 4000));
    EXPECT_TRUE(opener_.opened.empty());
}

// Root writes into a folder whatever its mode, so as root the folder is a read-only bind mount of
// itself, made in a child's own mount namespace where nothing outside sees it; otherwise its mode
// takes the write permission away.
bool MakeUnwritable(const fs::path& folder) {
    // For a user who is not root, removing the write bits is enough.
    if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0;
    // Making "/" recursively private first keeps the bind mounts from spreading back into the
    // parent's namespace.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
}

TEST_F(DecryptRequestTest, UnwritableFolderIsAccessDeniedAndLeavesNothing) {
    fs::create_directories(Host("locked"));
    Seal("a.txt", "contents", "locked/sealed.exe", passwordKey_, storeKey24_);
    // The child reports the stub's result and whether the user was told of the failure.
    const auto reported = tarvos::testing::RunInChild([&]() -> std::vector<int64_t> {
        // An empty vector means the folder could not be locked; the size check below reports that.
        if (!MakeUnwritable(Host("locked"))) return {};
        const uint32_t result = Run("locked/sealed.exe", ByPassword(kPassword));
        const bool told =
            messages_.warnings == std::vector<std::u16string>{English(TextId::kSystemFailure)};
        // The bool becomes 1 or 0 in the int64 vector.
        return {result, told};
    });
    ::chmod(Host("locked").c_str(), 0755);
    // A missing value means the child did not report back at all.
    ASSERT_TRUE(reported.has_value());
    ASSERT_EQ(reported->size(), 2u) << "the folder could not be made unwritable";
    EXPECT_EQ((*reported)[0], kResultAccessDenied);
    EXPECT_EQ((*reported)[1], 1) << "the user is told of a system failure";
    EXPECT_FALSE(fs::exists(Host("locked/a.txt")));
}

TEST_F(DecryptRequestTest, OpeningStepUnhidesAndFallsBackToTheChooser) {
    Seal("report.pdf", "pdf", "a.exe", passwordKey_, storeKey24_);
    Seal("README", "readme", "b.exe", passwordKey_, storeKey24_);
    Seal("notes.odt", "odt", "c.exe", passwordKey_, storeKey24_);

    // Without an association, the file is handed to the opener first and then to the chooser.
    opener_.outcome = OpenOutcome::kNoAssociation;
    EXPECT_EQ(Run("a.exe", ByPassword(kPassword)), kResultOk);
    EXPECT_EQ(opener_.opened, std::vector<fs::path>{Host("report.pdf")});
    EXPECT_EQ(opener_.chosen, std::vector<fs::path>{Host("report.pdf")});

    opener_ = {};
    EXPECT_EQ(Run("b.exe", ByPassword(kPassword)), kResultOk);
    EXPECT_TRUE(opener_.opened.empty());  // no extension: straight to the chooser
    EXPECT_EQ(opener_.chosen, std::vector<fs::path>{Host("README")});

    opener_ = {};
    // Answering no to the open question skips both the opener and the chooser.
    messages_.answers = {false};
    EXPECT_EQ(Run("c.exe", ByPassword(kPassword)), kResultOk);
    EXPECT_TRUE(opener_.opened.empty());
    EXPECT_TRUE(opener_.chosen.empty());
}

TEST_F(DecryptRequestTest, OpeningStepRemovesTheHiddenAttribute) {
    WriteFile("shown.txt", "x");
    ASSERT_TRUE(platform::SetFileAttributes(Host("shown.txt"), platform::kAttrHidden));
    // The context is built directly with language 0, with no dialog and no decryption.
    const StubContext context{ModuleFromArgument(Host("a.exe").string()), 0, messages_, opener_};
    // Declining the open question shows that the hidden attribute is removed whether or not the
    // file is then opened.
    messages_.answers = {false};
    OpenDecryptedFile(context, Win("shown.txt"));
    EXPECT_EQ(platform::GetFileAttributes(Host("shown.txt")).value_or(0) & platform::kAttrHidden,
              0u);
}

}  // namespace
}  // namespace tarvos::sealstub::test
