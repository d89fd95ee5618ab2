// The in-place record parser against records whose fields claim more than the payload holds: each
// is refused before anything is written.

#include "payload_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "decrypt_result.h"
#include "record.h"
#include "sealed_file_fixture.h"

namespace tarvos::sealstub::test {
namespace {

namespace fs = std::filesystem;

// Each test cuts one sealed file's payload out of its image, then parses altered copies of it into
// the work folder with the key the file was sealed with.
class PayloadParserTest : public SealedFileTest {
protected:
    void SetUp() override {
        SealedFileTest::SetUp();
        // key_ is both slot keys at sealing and the key Parse passes in.
        Seal("out.txt", Pattern(2500), "sealed.exe", key_, key_, u"hint");
        const std::string image = ReadBytes(Host("sealed.exe"));
        const PayloadPlace place = PayloadOf(image);
        // payload_ holds only the payload bytes, so every offset below counts from its start.
        payload_ = image.substr(place.offset, place.size);
    }

    ParseOutcome Parse(const std::string& payload) const {
        ParseInput input;
        input.key = key_;
        input.outputFolder = root_.workWin() + u"\\";
        return ParsePayload(
            std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), input);
    }

    uint32_t U32At(size_t at) const {
        return ciphercore::LoadU32(reinterpret_cast<const uint8_t*>(payload_.data() + at));
    }
    static void SetU32(std::string& bytes, size_t at, uint32_t value) {
        ciphercore::StoreU32(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
    }

    const std::vector<uint8_t> key_ = PasswordKey("opensesame", 24);
    std::string payload_;
};

TEST_F(PayloadParserTest, RecordsClaimingMoreThanThePayloadHoldsAreRefused) {
    // The offsets follow the record layout: the hint length at 4 with the hint after it, then a
    // name length and the name, then a key length; for example, a hint length of 8 puts the name
    // length at 8 + 8 = 16.
    const size_t hintLengthAt = 4;
    const size_t nameLengthAt = 8 + U32At(hintLengthAt);
    const size_t keyLengthAt = nameLengthAt + 4 + U32At(nameLengthAt);
    // The slots end 4 + 20 + 2 * 24 = 72 bytes past the key length's offset: the length field, 20
    // more bytes, and two 24-byte slots for the 24-byte key.
    const size_t slotsEnd = keyLengthAt + 4 + 20 + 2 * 24;
    struct Case {
        const char* what;
        std::function<void(std::string&)> mutate;
        uint32_t result;
    } const cases[] = {
        {"shorter than a marker", [](std::string& p) { p.resize(3); }, kResultNoPayload},
        {"hint length past the end", [&](std::string& p) { SetU32(p, hintLengthAt, 0xFFFFFFF0); },
         kResultMalformed},
        {"hint longer than its buffer", [&](std::string& p) { SetU32(p, hintLengthAt, 1040); },
         kResultMalformed},
        {"cut inside the hint", [&](std::string& p) { p.resize(hintLengthAt + 6); },
         kResultMalformed},
        {"name length past the end",
         [&](std::string& p) { SetU32(p, nameLengthAt, uint32_t(p.size())); }, kResultMalformed},
        {"cut inside the key slots", [&](std::string& p) { p.resize(slotsEnd - 10); },
         kResultMalformed},
        {"smaller than the fixed fields", [&](std::string& p) { p.resize(slotsEnd + 8); },
         kResultMalformed},
        {"invalid key length", [&](std::string& p) { SetU32(p, keyLengthAt, 20); },
         kResultBadKeyLength},
        {"key length past the end",
         [&](std::string& p) {
             // 32 passes the key length check (20 above does not), but the payload, cut 30 bytes
             // past the slots, cannot hold what it claims.
             SetU32(p, keyLengthAt, 32);
             p.resize(slotsEnd + 30);
         },
         kResultMalformed},
    };
    // Each case alters a fresh copy and must fail without creating out.txt; the untouched payload
    // is parsed only after the loop, so no earlier success can hide a file a refused case wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string payload = payload_;
        c.mutate(payload);
        EXPECT_EQ(Parse(payload).result, c.result);
        EXPECT_FALSE(fs::exists(Host("out.txt")));
    }
    EXPECT_EQ(Parse(payload_).result, kResultOk);
    EXPECT_EQ(ReadBytes(Host("out.txt")), Pattern(2500));
}

TEST_F(PayloadParserTest, StoredNameNeverLeavesTheOutputFolder) {
    // Overwrite the stored name "out.txt" (seven UTF-16 units) with "..\\x.tx".
    const size_t nameAt = 8 + U32At(4) + 4;
    std::string payload = payload_;
    const char16_t name[] = u"..\\x.tx";
    // 14 bytes are seven UTF-16 units, as many as "out.txt" has, so the name length field stays
    // right; the terminator of name is not copied.
    std::memcpy(payload.data() + nameAt, name, 14);
    const ParseOutcome outcome = Parse(payload);
    // Only the part after the last backslash is kept, placed in the output folder.
    EXPECT_EQ(outcome.outputPath, root_.workWin() + u"\\x.tx");
    // This is where the climbing name would have put the file.
    EXPECT_FALSE(fs::exists(root_.driveC() / "x.tx"));
}

}  // namespace
}  // namespace tarvos::sealstub::test
