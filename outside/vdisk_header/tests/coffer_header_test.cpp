/*
 * Tests the Coffer header through its public calls. A created header opens with its own auth key
 * and not another, a wrong key is told apart from damage, and every header gets fresh random
 * material. The tests also check that no secret appears in clear, that the key check matches the
 * openssl command-line tool's PBKDF2 and HKDF, that rekeying works, and that the label limit
 * holds. A parameter table then changes one field at a time. Some rows recompute the checksum
 * afterwards, so the fault must come from a later check; each row names the HeaderFault the change
 * must produce.
 */
#include "vdisk_header/coffer_header.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "header_layout.h"
#include "testing/openssl_tool.h"

namespace tarvos::vdisk {
namespace {

using namespace layout;

using AuthKeyBytes = std::array<uint8_t, kAuthKeySize>;

// Gives a fixed byte pattern. Seed 1 yields 1, 8, 15, …, and seed 2 differs from it in every byte,
// so kAuth and kOtherAuth never share a byte position.
AuthKeyBytes MakeAuthKey(uint8_t seed) {
    AuthKeyBytes key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(seed + 7 * i);
    return key;
}

const AuthKeyBytes kAuth = MakeAuthKey(1);
const AuthKeyBytes kOtherAuth = MakeAuthKey(2);

std::vector<uint8_t> ToVector(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// Used to search a finished header for any run of secret bytes.
bool Contains(std::span<const uint8_t> haystack, std::span<const uint8_t> needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The checksum is SHA-256 over the kChecksum (4064) bytes before it, stored in the 32 bytes at
// kChecksum. Recomputing it lets a deliberate change get past that first check.
void FixChecksum(HeaderBytes& header) {
    SHA256(header.data(), kChecksum, header.data() + kChecksum);
}

// Returns the fault from a HeaderError. If nothing is thrown, ADD_FAILURE fails the test even when
// the caller expected the returned kDamaged. Any other exception type propagates and fails the
// test too.
HeaderFault FaultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HeaderError& e) {
        return e.fault();
    }
    ADD_FAILURE() << "no HeaderError";
    return HeaderFault::kDamaged;
}

TEST(CofferHeader, CreatedHeaderOpensWithItsAuthKeyAndTellsSizeAndLabel) {
    // The label mixes a Latin-1 unit and a CJK unit, so UTF-16 must round-trip. 5 << 32 sets bits
    // above 32, which exercises the upper half of the 64-bit size field.
    const std::u16string label = u"Coffer \u00e9\u4e2d";
    const NewHeader created = CreateHeader(uint64_t(5) << 32, kAuth, label);

    const DataKey opened = OpenHeader(created.bytes, kAuth);
    EXPECT_EQ(ToVector(opened.span()), ToVector(created.dataKey.span()));
    const HeaderInfo info = ReadHeaderInfo(created.bytes);
    EXPECT_EQ(info.imageSize, uint64_t(5) << 32);
    EXPECT_EQ(info.label, label);
    EXPECT_EQ(info.version, kCofferHeaderVersion);
    EXPECT_EQ(Load64(created.bytes, 0), uint64_t(5) << 32) << "the first field is the image size";
    EXPECT_TRUE(VerifyAuthKey(created.bytes, kAuth));
}

// A valid header opened with the other key must give kWrongAuthKey, not kDamaged.
TEST(CofferHeader, WrongAuthKeyIsToldApartFromDamage) {
    const NewHeader created = CreateHeader(1 << 20, kAuth, u"x");
    EXPECT_EQ(FaultOf([&] { OpenHeader(created.bytes, kOtherAuth); }), HeaderFault::kWrongAuthKey);
    EXPECT_FALSE(VerifyAuthKey(created.bytes, kOtherAuth));
}

// Identical inputs must still give different data keys, salts and nonces.
TEST(CofferHeader, EveryHeaderHasItsOwnDataKeySaltAndNonce) {
    const NewHeader a = CreateHeader(1 << 20, kAuth, u"");
    const NewHeader b = CreateHeader(1 << 20, kAuth, u"");
    EXPECT_NE(ToVector(a.dataKey.span()), ToVector(b.dataKey.span()));
    EXPECT_NE(ToVector(std::span(a.bytes).subspan(kSalt, kSaltSize)),
              ToVector(std::span(b.bytes).subspan(kSalt, kSaltSize)));
    EXPECT_NE(ToVector(std::span(a.bytes).subspan(kNonce, kNonceSize)),
              ToVector(std::span(b.bytes).subspan(kNonce, kNonceSize)));
}

// Checks the data key in 8-byte steps: 0, 8, … up to kDataKeySize − 8.
TEST(CofferHeader, HoldsNeitherTheAuthKeyNorTheDataKeyInClear) {
    const NewHeader created = CreateHeader(1 << 20, kAuth, u"label");
    EXPECT_FALSE(Contains(created.bytes, kAuth));
    // Any 8-byte run of the data key would be a leak.
    for (size_t i = 0; i + 8 <= kDataKeySize; i += 8) {
        EXPECT_FALSE(Contains(created.bytes, created.dataKey.span().subspan(i, 8))) << i;
    }
}

// The key check is pinned against the openssl tool, so that the derivation stays what the format
// says: PBKDF2-HMAC-SHA-256 over the salt, then HKDF-SHA-256 with the salt and a fixed info text.
TEST(CofferHeader, KeyCheckIsPbkdf2ThenHkdfOfTheAuthKey) {
    // The iteration count is read back from the header instead of being assumed. The info text
    // passed to HKDF must match kKeyCheckInfo byte for byte.
    const NewHeader created = CreateHeader(1 << 20, kAuth, u"");
    const std::vector<uint8_t> salt = ToVector(std::span(created.bytes).subspan(kSalt, kSaltSize));
    const std::string saltHex = testing::ToHex(salt);
    const std::vector<uint8_t> stretched = testing::RunOpenssl(
        "kdf -binary -keylen 32 -kdfopt digest:SHA256 -kdfopt hexpass:" +
            testing::ToHex(ToVector(kAuth)) + " -kdfopt hexsalt:" + saltHex +
            " -kdfopt iter:" + std::to_string(Load32(created.bytes, kIterations)) + " PBKDF2",
        {});
    const std::vector<uint8_t> keyCheck = testing::RunOpenssl(
        "kdf -binary -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:" + testing::ToHex(stretched) +
            " -kdfopt hexsalt:" + saltHex + " -kdfopt 'info:Tarvos Coffer key check v1' HKDF",
        {});
    EXPECT_EQ(keyCheck, ToVector(std::span(created.bytes).subspan(kKeyCheck, kKeyCheckSize)));
}

// After rekeying, the data key, size and label must survive and the salt must change. The old auth
// key must no longer verify.
TEST(CofferHeader, RekeyKeepsDataKeySizeAndLabelUnderTheNewAuthKeyOnly) {
    const NewHeader created = CreateHeader(123456789, kAuth, u"Personal");
    const HeaderBytes rekeyed = RekeyHeader(created.bytes, kAuth, kOtherAuth);

    EXPECT_EQ(ToVector(OpenHeader(rekeyed, kOtherAuth).span()), ToVector(created.dataKey.span()));
    EXPECT_FALSE(VerifyAuthKey(rekeyed, kAuth));
    const HeaderInfo info = ReadHeaderInfo(rekeyed);
    EXPECT_EQ(info.imageSize, 123456789u);
    EXPECT_EQ(info.label, u"Personal");
    EXPECT_NE(ToVector(std::span(rekeyed).subspan(kSalt, kSaltSize)),
              ToVector(std::span(created.bytes).subspan(kSalt, kSaltSize)));
    // Rekeying to the same auth key still gives a new salt: nothing links the two headers.
    const HeaderBytes again = RekeyHeader(rekeyed, kOtherAuth, kOtherAuth);
    // A fresh salt also changes the key check, nonce, wrapped key and checksum, so the whole block
    // differs.
    EXPECT_NE(ToVector(again), ToVector(rekeyed));
    EXPECT_TRUE(VerifyAuthKey(again, kOtherAuth));
}

TEST(CofferHeader, RekeyWithTheWrongOldAuthKeyIsRefused) {
    const NewHeader created = CreateHeader(1 << 20, kAuth, u"");
    EXPECT_EQ(FaultOf([&] { RekeyHeader(created.bytes, kOtherAuth, kOtherAuth); }),
              HeaderFault::kWrongAuthKey);
}

// 127 UTF-16 units fit. 128 is rejected with std::invalid_argument, not HeaderError, because no
// header is read.
TEST(CofferHeader, LabelRoomIs127Units) {
    EXPECT_EQ(ReadHeaderInfo(CreateHeader(1, kAuth, std::u16string(127, u'L')).bytes).label,
              std::u16string(127, u'L'));
    EXPECT_THROW(CreateHeader(1, kAuth, std::u16string(128, u'L')), std::invalid_argument);
}

// When fixChecksum is set, the checksum is recomputed after the change, so the refusal must come
// from a check beyond it.
struct Change {
    const char* name;
    std::function<void(HeaderBytes&)> apply;
    bool fixChecksum;  // as someone who knows the format would
    HeaderFault expected;
};

class ChangedHeader : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedHeader, IsRefused) {
    NewHeader created = CreateHeader(1 << 20, kAuth, u"label");
    HeaderBytes header = created.bytes;
    GetParam().apply(header);
    if (GetParam().fixChecksum) FixChecksum(header);
    EXPECT_EQ(FaultOf([&] { OpenHeader(header, kAuth); }), GetParam().expected);
}

// Flips the lowest bit, so every changed byte differs from what CreateHeader wrote.
void Flip(HeaderBytes& h, size_t offset) {
    h[offset] ^= 0x01;
}

// Rows without resealing fail at the checksum. Resealed changes to fields before the nonce, or to
// the nonce, wrapped key or tag, break the GCM tag and give kDamaged. A resealed key check or salt
// changes the key comparison instead and gives kWrongAuthKey. Version 2 and cipher 2 are
// kUnsupported, while version 0 is kDamaged. Iteration counts of 1000, kDefaultIterations + 1 and
// 0xFFFFFFFF all lie outside kMinIterations through kMaxIterations. The last row fills all
// kLabelUnits with 'A', leaving no terminator.
INSTANTIATE_TEST_SUITE_P(
    CofferHeader, ChangedHeader,
    ::testing::Values(
        Change{"ImageSize", [](HeaderBytes& h) { Flip(h, kImageSize); }, false,
               HeaderFault::kDamaged},
        Change{"Magic", [](HeaderBytes& h) { Flip(h, kMagic); }, true, HeaderFault::kDamaged},
        Change{"Label", [](HeaderBytes& h) { Flip(h, kLabel); }, false, HeaderFault::kDamaged},
        Change{"Checksum", [](HeaderBytes& h) { Flip(h, kChecksum + 31); }, false,
               HeaderFault::kDamaged},
        Change{"Reserved", [](HeaderBytes& h) { Flip(h, kReserved + 100); }, true,
               HeaderFault::kDamaged},
        Change{"ImageSizeResealed", [](HeaderBytes& h) { Flip(h, kImageSize + 3); }, true,
               HeaderFault::kDamaged},
        Change{"LabelResealed", [](HeaderBytes& h) { Flip(h, kLabel + 2); }, true,
               HeaderFault::kDamaged},
        Change{"NonceResealed", [](HeaderBytes& h) { Flip(h, kNonce); }, true,
               HeaderFault::kDamaged},
        Change{"WrappedKeyResealed", [](HeaderBytes& h) { Flip(h, kWrappedKey + 63); }, true,
               HeaderFault::kDamaged},
        Change{"TagResealed", [](HeaderBytes& h) { Flip(h, kTag); }, true, HeaderFault::kDamaged},
        Change{"KeyCheckResealed", [](HeaderBytes& h) { Flip(h, kKeyCheck); }, true,
               HeaderFault::kWrongAuthKey},
        Change{"SaltResealed", [](HeaderBytes& h) { Flip(h, kSalt); }, true,
               HeaderFault::kWrongAuthKey},
        Change{"NewerVersion", [](HeaderBytes& h) { Store32(h, kVersion, 2); }, true,
               HeaderFault::kUnsupported},
        Change{"ZeroVersion", [](HeaderBytes& h) { Store32(h, kVersion, 0); }, true,
               HeaderFault::kDamaged},
        Change{"UnknownCipher", [](HeaderBytes& h) { Store32(h, kDataCipher, 2); }, true,
               HeaderFault::kUnsupported},
        Change{"TooFewIterations", [](HeaderBytes& h) { Store32(h, kIterations, 1000); }, true,
               HeaderFault::kDamaged},
        Change{"MoreIterationsThanWritten",
               [](HeaderBytes& h) { Store32(h, kIterations, kDefaultIterations + 1); }, true,
               HeaderFault::kDamaged},
        Change{"EndlessIterations", [](HeaderBytes& h) { Store32(h, kIterations, 0xFFFFFFFF); },
               true, HeaderFault::kDamaged},
        Change{"OtherHeaderSize", [](HeaderBytes& h) { Store32(h, kHeaderSize, 512); }, true,
               HeaderFault::kDamaged},
        Change{
            "UnterminatedLabel",
            [](HeaderBytes& h) { std::fill_n(h.begin() + kLabel, kLabelUnits * 2, uint8_t('A')); },
            true, HeaderFault::kDamaged}),
    [](const ::testing::TestParamInfo<Change>& p) { return std::string(p.param.name); });

// The size must be exact: one byte short, empty, and one byte long are all kDamaged rather than
// truncated or padded.
TEST(CofferHeader, WrongSizedBlocksAreDamaged) {
    const NewHeader created = CreateHeader(1 << 20, kAuth, u"");
    const std::span<const uint8_t> bytes(created.bytes);
    EXPECT_EQ(FaultOf([&] { OpenHeader(bytes.first(kCofferHeaderSize - 1), kAuth); }),
              HeaderFault::kDamaged);
    EXPECT_EQ(FaultOf([&] { ReadHeaderInfo({}); }), HeaderFault::kDamaged);
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    EXPECT_EQ(FaultOf([&] { ReadHeaderInfo(longer); }), HeaderFault::kDamaged);
}

}  // namespace
}  // namespace tarvos::vdisk
