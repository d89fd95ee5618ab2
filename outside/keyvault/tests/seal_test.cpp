// Texts sealed to the account: round trips, printable and fresh output, refusal of changed or
// foreign sealed text, and the per-thread result buffer.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "keyvault/keyvault.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vault_fixture.h"

namespace tarvos::kvtest {
namespace {

constexpr int32_t kUnseal = 0;
constexpr int32_t kSeal = 1;

using testing::BytesFromChild;

using SealTest = VaultTest;

bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

TEST_F(SealTest, SealedTextIsPrintableAndUnsealsToTheOriginal) {
    const std::string texts[] = {"", "a", "user@example.com", "p\xe4ssw\xf6rd \x80",
                                 std::string(5000, 'x') + "end"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        const SealResult sealed = Seal(text, kSeal);
        ASSERT_TRUE(sealed.text);
        EXPECT_TRUE(Printable(*sealed.text)) << *sealed.text;
        EXPECT_TRUE(sealed.text->starts_with("TKV1:"));
        // Short texts may turn up in Base64 by chance; longer ones must not show through.
        if (text.size() >= 8) {
            EXPECT_EQ(sealed.text->find(text), std::string::npos);
        }
        const SealResult opened = Seal(*sealed.text, kUnseal);
        ASSERT_TRUE(opened.text);
        EXPECT_EQ(*opened.text, text);
    }
}

TEST_F(SealTest, ZeroTerminatedTextIsTakenWhenTheLengthIsNegative) {
    uint32_t error = 1;
    const char* sealed = RIZU_SealData("terminated", -1, kSeal, &error);
    ASSERT_NE(sealed, nullptr);
    const std::string copy = sealed;
    EXPECT_EQ(Seal(copy, kUnseal).text, "terminated");
}

TEST_F(SealTest, SameTextSealsDifferentlyEachTime) {
    const SealResult a = Seal("same text", kSeal);
    const SealResult b = Seal("same text", kSeal);
    ASSERT_TRUE(a.text && b.text);
    EXPECT_NE(*a.text, *b.text);
    EXPECT_EQ(Seal(*a.text, kUnseal).text, "same text");
    EXPECT_EQ(Seal(*b.text, kUnseal).text, "same text");
}

// Another Base64 character at a position, so that the text stays well-formed.
std::string ReplaceAt(std::string text, size_t position) {
    text[position] = text[position] == 'A' ? 'B' : 'A';
    return text;
}

TEST_F(SealTest, ChangedSealedTextIsRefused) {
    const std::string sealed = Seal("the account's secret", kSeal).text.value();
    const size_t body = 5;  // after "TKV1:"
    const size_t padding = sealed.size() - sealed.find_last_not_of('=') - 1;
    const std::string changes[] = {
        ReplaceAt(sealed, body),                                              // nonce
        ReplaceAt(sealed, body + 20),                                         // ciphertext
        ReplaceAt(sealed, sealed.size() - padding - 1),                       // tag
        ReplaceAt(sealed, sealed.size() - padding - 8),                       // tag
        sealed.substr(0, sealed.size() - 4),                                  // tag cut
        sealed.substr(0, sealed.size() - 1),                                  // not Base64 any more
        sealed + "AAAA",                                                      // bytes appended
        sealed + " ",                                                         // blank appended
        " " + sealed,                                                         // blank in front
        "TKV2:" + sealed.substr(body),                                        // other version
        "tkv1:" + sealed.substr(body),                                        // other tag
        sealed.substr(body),                                                  // no tag
        "TKV1:" + sealed.substr(body, 20) + "\n" + sealed.substr(body + 20),  // line break
        "TKV1:",                                                              // nothing sealed
        "TKV1:AAAA",  // too short for a nonce
        "",
        "plain text",
    };
    for (const std::string& changed : changes) {
        SCOPED_TRACE(changed);
        const SealResult result = Seal(changed, kUnseal);
        EXPECT_FALSE(result.text);
        EXPECT_EQ(result.error, RIZU_E_SEALED_TEXT);
    }
    EXPECT_EQ(Seal(sealed, kUnseal).text, "the account's secret");
}

TEST_F(SealTest, TextSealedWithAnotherStoreIsRefused) {
    const std::string annSealed = Seal("ann's", kSeal).text.value();
    UseAccountFolder(u"bob");
    EXPECT_EQ(Seal(annSealed, kUnseal).error, RIZU_E_SEALED_TEXT) << "bob has no sealing key yet";
    const std::string bobSealed = Seal("bob's", kSeal).text.value();
    EXPECT_EQ(Seal(annSealed, kUnseal).error, RIZU_E_SEALED_TEXT);
    UseAccountFolder(u"ann");
    EXPECT_EQ(Seal(bobSealed, kUnseal).error, RIZU_E_SEALED_TEXT);
    EXPECT_EQ(Seal(annSealed, kUnseal).text, "ann's");
}

TEST_F(SealTest, TextSealedByAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding an account needs root";
    const testing::TemporaryAccount other;
    ASSERT_TRUE(other.Made()) << "useradd failed";
    const testing::OtherAccount otherIdentity{other.uid(), other.gid()};
    const std::u16string otherName(other.name().begin(), other.name().end());
    std::filesystem::permissions(
        root_.root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    const std::filesystem::path profile = root_.driveC() / "Users" / other.name();
    std::filesystem::create_directories(profile);
    ASSERT_EQ(::chown(profile.c_str(), otherIdentity.uid, otherIdentity.gid), 0);

    const std::string mine = Seal("root's", kSeal).text.value();
    const std::u16string otherFolder = FolderOf(otherName);
    const Bytes reply = BytesFromChild(
        [&] {
            if (RIZU_InitKeyStore(otherFolder.c_str()) != 0) return Bytes{};
            const SealResult theirs = Seal("theirs", kSeal);
            const SealResult openedMine = Seal(mine, kUnseal);
            if (!theirs.text || openedMine.text) return Bytes{};
            return Bytes(theirs.text->begin(), theirs.text->end());
        },
        otherIdentity);
    ASSERT_FALSE(reply.empty()) << "the other account could unseal root's text, or not seal";
    const SealResult result = Seal(std::string(reply.begin(), reply.end()), kUnseal);
    EXPECT_FALSE(result.text);
    EXPECT_EQ(result.error, RIZU_E_SEALED_TEXT);
}

TEST_F(SealTest, ResultStaysValidWhileOtherThreadsCall) {
    const char* mine = RIZU_SealData("main thread", 11, kSeal, nullptr);
    ASSERT_NE(mine, nullptr);
    const std::string copy = mine;
    std::thread other([] {
        for (int i = 0; i < 50; ++i) {
            const char* sealed = RIZU_SealData("other thread", 12, kSeal, nullptr);
            ASSERT_NE(sealed, nullptr);
            const std::string held = sealed;
            EXPECT_STREQ(RIZU_SealData(held.c_str(), -1, kUnseal, nullptr), "other thread");
        }
    });
    other.join();
    EXPECT_EQ(std::string(mine), copy);
    EXPECT_STREQ(RIZU_SealData(mine, -1, kUnseal, nullptr), "main thread");
}

TEST_F(SealTest, PreviousResultCanBePassedStraightBackIn) {
    const char* sealed = RIZU_SealData("round trip", -1, kSeal, nullptr);
    ASSERT_NE(sealed, nullptr);
    EXPECT_STREQ(RIZU_SealData(sealed, -1, kUnseal, nullptr), "round trip");
    const char* opened = RIZU_SealData("again", -1, kSeal, nullptr);
    ASSERT_NE(opened, nullptr);
    opened = RIZU_SealData(opened, -1, kUnseal, nullptr);
    EXPECT_STREQ(RIZU_SealData(opened, -1, kSeal, nullptr) ? "sealed" : "refused", "sealed");
}

TEST_F(SealTest, BadRequestsAreRefused) {
    uint32_t error = 0;
    EXPECT_EQ(RIZU_SealData(nullptr, 0, kSeal, &error), nullptr);
    EXPECT_EQ(error, RIZU_E_INVALID_ARGUMENT);
    EXPECT_EQ(RIZU_SealData("text", 4, 2, &error), nullptr);
    EXPECT_EQ(error, RIZU_E_INVALID_ARGUMENT);
    EXPECT_EQ(RIZU_SealData("text", 4, -1, nullptr), nullptr);
}

}  // namespace
}  // namespace tarvos::kvtest
