// The text encodings of strings and text blocks: URL-safe Base64 through the exports (checked
// against the openssl tool) and lowercase hex as the string and block functions apply it.

#include "codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "error.h"
#include "testing/cipher_inputs.h"
#include "testing/openssl_tool.h"
#include "text_block.h"

namespace tarvos::ciphercore {
namespace {

using tarvos::testing::RunOpenssl;

// Hands blocks from the exports back to ZUZA_FreeMemory. A failed export returns null, and
// unique_ptr never calls its deleter on null, so ZUZA_FreeMemory never sees the null it would
// refuse with ZUZA_E_NULL_BLOCK.
struct BlockFree {
    void operator()(void* p) const { ZUZA_FreeMemory(p); }
};
template <typename T>
using Block = std::unique_ptr<T, BlockFree>;

// Copies each char into one byte, so embedded zero characters survive when the string was built
// with an explicit length.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The shared testing pattern as bytes; the seed gives each size its own content.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    return Bytes(tarvos::testing::Pattern(size, seed));
}

// status starts at 99 and terminated at false, so a call that never writes them fails the checks.
struct Encoded {
    std::string text;
    uint32_t status = 99;
    bool terminated = false;
};

// The length starts at 0xEEEEEEEE so an unwritten length shows up. An empty vector passes a
// pointer to a local byte instead, because its data() may be null and the export refuses null
// input.
Encoded Base64Of(const std::vector<uint8_t>& data) {
    Encoded result;
    uint32_t length = 0xEEEEEEEE;
    const uint8_t dummy = 0;
    Block<char> text(ZUZA_Base64Encode(data.empty() ? &dummy : data.data(), uint32_t(data.size()),
                                       &length, &result.status));
    // On failure the text stays empty and only the status is filled.
    if (!text) return result;
    result.text.assign(text.get(), length);
    // Reads one character past the reported length: the export must put a terminator there, and
    // the length does not count it.
    result.terminated = text.get()[length] == '\0';
    return result;
}

// The status goes to the caller's variable when one is given, otherwise to a local one.
std::vector<uint8_t> FromBase64(const std::string& text, uint32_t* status = nullptr) {
    uint32_t length = 0xEEEEEEEE;
    uint32_t ownStatus = 99;
    Block<uint8_t> bytes(ZUZA_Base64Decode(text.data(), uint32_t(text.size()), &length,
                                           status ? status : &ownStatus));
    if (!bytes) return {};
    EXPECT_EQ(bytes.get()[length], 0) << "a zero byte follows the decoded bytes";
    return {bytes.get(), bytes.get() + length};
}

// The openssl tool's Base64 moved to the URL-safe alphabet.
std::string OpensslBase64(const std::vector<uint8_t>& data) {
    // -A keeps the tool's output on one line. Only trailing line breaks are trimmed, then '+' and
    // '/' become '-' and '_', while '=' padding stays.
    const std::vector<uint8_t> out = RunOpenssl("base64 -A", data);
    std::string text(out.begin(), out.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

// Worked case: "a" is 0x61, whose bits 011000 010000 give 24 'Y' and 16 'Q', and two '=' fill the
// group. 0xFB 0xFF give 111110 111111 111100, that is 62 '-', 63 '_' and 60 '8', which shows the
// URL-safe characters.
TEST(CodecTest, Base64KnownAnswers) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"\xFB\xFF", "-_8="},
        {"\xFB\xEF\xBE", "----"},
        {"\xFF\xFF\xFF", "____"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0\0", 4), "AAAAAA=="},
    };
    // Each case is checked both ways, with status ZUZA_OK and a terminated text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Encoded encoded = Base64Of(Bytes(c.bytes));
        EXPECT_EQ(encoded.status, ZUZA_OK);
        EXPECT_EQ(encoded.text, c.text);
        EXPECT_TRUE(encoded.terminated);
        uint32_t status = 99;
        EXPECT_EQ(FromBase64(c.text, &status), Bytes(c.bytes));
        EXPECT_EQ(status, ZUZA_OK);
    }
}

TEST(CodecTest, Base64MatchesTheOpensslToolInTheUrlSafeAlphabet) {
    // Lengths around every padding case, and enough bytes to meet all 64 characters.
    for (size_t size : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(6),
                        size_t(47), size_t(48), size_t(49), size_t(1000)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = Pattern(size, uint32_t(size));
        const Encoded encoded = Base64Of(data);
        // Example: 47 bytes give 4 * 16 = 64 characters and 49 give 4 * 17 = 68, so padding keeps
        // every text a multiple of four.
        EXPECT_EQ(encoded.text.size(), 4 * ((size + 2) / 3));
        EXPECT_EQ(encoded.text, OpensslBase64(data));
        EXPECT_EQ(encoded.text.find_first_of("+/"), std::string::npos);
        EXPECT_EQ(FromBase64(encoded.text), data);
    }
    // Every character of the alphabet decodes to its own value.
    const std::string alphabet = kBase64Alphabet;
    const std::vector<uint8_t> decoded = FromBase64(alphabet);
    // 64 characters are 16 groups of three bytes, so 48 bytes; encoding them again must give the
    // alphabet in order.
    ASSERT_EQ(decoded.size(), 48u);
    EXPECT_EQ(Base64Of(decoded).text, alphabet);
}

// Decoding stops at the first '=': the bytes of the group before it are kept and the rest of the
// text is ignored.
TEST(CodecTest, Base64PaddingEndsTheDecoding) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"YWI=", "ab"},       {"YQ==", "a"},
        {"YQ=Z", "a"},  // a third '=' ends the group after one byte, whatever follows
        {"YWJjYQ==", "abca"}, {"YQ==YWJj", "a"},  // nothing after the padding is read
        {"YWI=YWJj", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FromBase64(c.text), Bytes(c.bytes));
    }
}

// Each export refuses a null pointer with ZUZA_E_NULL_INPUT and returns no block, even when the
// length is nonzero.
TEST(CodecTest, Base64RefusesNullInput) {
    uint32_t status = 0;
    uint32_t length = 0;
    EXPECT_EQ(ZUZA_Base64Encode(nullptr, 3, &length, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_NULL_INPUT);
    status = 0;
    EXPECT_EQ(ZUZA_Base64Decode(nullptr, 4, &length, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_NULL_INPUT);
    status = 0;
    EXPECT_EQ(ZUZA_Base64EncodeW(nullptr, 3, &length, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_NULL_INPUT);
}

// Only the low byte of each UTF-16 unit is encoded, so the cases encode as the bytes "abc" and
// 0xFB 0xFF.
TEST(CodecTest, WideBase64EncodesTheLowByteOfEachUnit) {
    struct Case {
        std::u16string units;
        std::u16string text;
    } cases[] = {
        {u"", u""},
        {u"abc", u"YWJj"},
        {u"\u0161\u4e62\uff63", u"YWJj"},  // high bytes are dropped
        {u"\u01fb\u00ff", u"-_8="},
        {u"a", u"YQ=="},
    };
    for (const auto& c : cases) {
        // Narrows each unit to char just to label the trace.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        uint32_t length = 0xEEEEEEEE;
        uint32_t status = 99;
        const char16_t dummy = 0;
        Block<char16_t> text(ZUZA_Base64EncodeW(c.units.empty() ? &dummy : c.units.data(),
                                                uint32_t(c.units.size()), &length, &status));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(status, ZUZA_OK);
        ASSERT_EQ(length, c.text.size()) << "the length counts characters, not bytes";
        EXPECT_EQ(std::u16string(text.get(), length), c.text);
        EXPECT_EQ(text.get()[length], u'\0');
    }
}

// Six bytes give 12 digits, and the reported length of 13 adds the terminator; an empty input
// reports just 1.
TEST(CodecTest, HexIsTwoLowercaseDigitsAByteAndCountsItsTerminator) {
    const std::vector<uint8_t> bytes = {0x00, 0x09, 0x0a, 0xab, 0xf0, 0xff};
    const EncodedResult hex = Encode(bytes, kEncodingHex);
    EXPECT_EQ(std::string(hex.bytes.begin(), hex.bytes.end()), "00090aabf0ff");
    EXPECT_EQ(hex.reportedLength, 13u);
    EXPECT_EQ(Encode({}, kEncodingHex).reportedLength, 1u);

    // The reported length given back, terminator and all, decodes to the same bytes.
    std::vector<uint8_t> withTerminator = hex.bytes;
    withTerminator.push_back(0);
    // Decoding accepts the text with or without its terminator, and takes uppercase digits too.
    EXPECT_EQ(Decode(withTerminator, kEncodingHex), bytes);
    EXPECT_EQ(Decode(hex.bytes, kEncodingHex), bytes);
    EXPECT_EQ(Decode(Bytes("ABCDEF"), kEncodingHex), (std::vector<uint8_t>{0xab, 0xcd, 0xef}));
}

// The output length is the given length halved and rounded down: 3 characters give one byte, and
// the odd digit is dropped.
TEST(CodecTest, HexDecodingTakesHalfTheGivenLength) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"a", {}},
        {"a1b", {0xa1}},
        {"a1b2", {0xa1, 0xb2}},
        // A zero character cuts the digits short; the length stays half the text.
        {std::string("a1\0\0b2", 6), {0xa1, 0x00, 0x00}},
        {std::string("a1b\0c3", 6), {0xa1, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(Decode(Bytes(c.text), kEncodingHex), c.bytes);
    }
}

// Each non-hex character prints one line to standard output and counts as 255; the byte keeps the
// low eight bits of 16 * high + low.
TEST(CodecTest, ANonHexCharacterCountsAs255AndIsReported) {
    struct Case {
        const char* text;
        uint8_t byte;
        int reports;
    } cases[] = {
        {"z0", 0xf0, 1},  // 16 * 255 + 0 = 0xff0
        {"0z", 0xff, 1},  // 0 + 255
        {"1z", 0x0f, 1},  // 16 + 255 = 0x10f
        {"zz", 0xef, 2},  // 16 * 255 + 255 = 0x10ef
        {"g7", 0xf7, 1}, {" 1", 0xf1, 1},
    };
    // Standard output is captured around Decode alone, so the printed lines belong to this case
    // only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ::testing::internal::CaptureStdout();
        const std::vector<uint8_t> bytes = Decode(Bytes(c.text), kEncodingHex);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(bytes, std::vector<uint8_t>{c.byte});
        std::string expected;
        for (int i = 0; i < c.reports; ++i)
            expected += "ctoi: error nonnumeric character\n";
        EXPECT_EQ(printed, expected);
    }
}

// Both directions throw CipherError with ZUZA_E_MEMORY for an encoding outside the known ones; a
// call that returns normally is recorded as a failure.
TEST(CodecTest, UnknownEncodingsAreRefusedWithStatus5) {
    for (int32_t encoding : {-1, 3, 255}) {
        SCOPED_TRACE(encoding);
        try {
            Encode(Bytes("abc"), encoding);
            ADD_FAILURE() << "encoded";
        } catch (const CipherError& e) {
            EXPECT_EQ(e.status(), ZUZA_E_MEMORY);
        }
        try {
            Decode(Bytes("abc"), encoding);
            ADD_FAILURE() << "decoded";
        } catch (const CipherError& e) {
            EXPECT_EQ(e.status(), ZUZA_E_MEMORY);
        }
    }
}

}  // namespace
}  // namespace tarvos::ciphercore
