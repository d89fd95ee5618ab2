/*
 * Checks passwords against the suite's length and character rule and estimates their strength.
 * Both validators share LengthStatus, so length is judged before any character. The wide form
 * accepts only code units 32..126, while the ANSI form also reports bytes with the high bit set on
 * their own. The estimate feeds each character's low byte to CharacterClasses, which sums the
 * alphabet sizes of the classes seen, and multiplies log2 of that sum by an effective length;
 * quality and the strong and weak tests derive from the bit count.
 */
#include "password_rules.h"

#include <cmath>
#include <map>

#include "hostenv/status.h"

namespace tarvos::hostenv {
namespace {

constexpr size_t kMinLength = 4;
constexpr size_t kMaxLength = 12;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

int32_t LengthStatus(size_t length) {
    // The count stops at 13: anything longer is simply "too long".
    const size_t counted = std::min(length, kMaxLength + 1);
    if (counted < kMinLength) return HT_PW_TOO_SHORT;
    if (counted > kMaxLength) return HT_PW_TOO_LONG;
    return HT_OK;
}

struct CharacterClasses {
    bool control = false;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool simpleSpecial = false;
    bool extendedSpecial = false;
    bool high = false;

    // Classes can overlap: negative values from EstimateBits mark control, and 127 marks high
    // rather than any special class.
    void Add(int c) {
        if (c < 32) control = true;  // every negative value too
        if (c >= 'A' && c <= 'Z') upper = true;
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= '0' && c <= '9') digit = true;
        if (c >= 32 && c <= 47) simpleSpecial = true;
        if ((c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
            extendedSpecial = true;
        }
        if (c > 126) high = true;
    }

    // Example: "ab1" gives 26 + 26 + 10 = 62, and any control or negative byte adds 60.
    uint32_t Space() const {
        return (control ? 60u : 0u) + (upper ? 26u : 0u) + (lower ? 26u : 0u) + (digit ? 10u : 0u) +
               (simpleSpecial ? 16u : 0u) + (extendedSpecial ? 17u : 0u) + (high ? 112u : 0u);
    }
};

}  // namespace

int32_t ValidatePassword(std::u16string_view password) {
    // Every nonzero status here is a length error, so a password of the wrong length is never
    // checked character by character.
    if (const int32_t status = LengthStatus(password.size())) return status;
    for (char16_t c : password) {
        if (c < kFirstPrintable || c > kLastPrintable) return HT_PW_NOT_PRINTABLE;
    }
    return HT_OK;
}

int32_t ValidatePasswordAnsi(std::string_view password) {
    if (const int32_t status = LengthStatus(password.size())) return status;
    for (char byte : password) {
        const auto c = uint8_t(byte);
        if ((c & 0x80) != 0) return HT_PW_HIGH_BIT;
        // This catches bytes 0..31 and 127; bytes 128 and above were already answered with the
        // high-bit status.
        if (c < kFirstPrintable || c == 127) return HT_PW_NOT_PRINTABLE;
    }
    return HT_OK;
}

uint32_t EstimateBits(std::u16string_view password) {
    if (password.empty()) return 0;
    CharacterClasses classes;
    std::map<int16_t, int> characterCounts;
    std::map<int, int> differenceCounts;
    double effectiveLength = 0.0;
    for (size_t i = 0; i < password.size(); ++i) {
        // Only the low byte counts, read as a signed 8-bit value.
        const int c = int8_t(uint8_t(password[i] & 0xFF));
        classes.Add(c);
        double factor = 1.0;
        if (i >= 1) {
            // The step is taken against the whole previous code unit, and each repeat of a step
            // divides the factor by its running count.
            const int difference = c - int(password[i - 1]);
            const int seen = ++differenceCounts[difference];
            if (seen > 1) factor /= seen;
        }
        const int occurrences = ++characterCounts[int16_t(c)];
        // Example "aaa": 1, then 1/2, then (1/2)/3, so about 1.667 in all; with space 26 that is
        // 4.70 × 1.667 = 7.83, rounded up to 8 bits.
        effectiveLength += factor / occurrences;
    }
    const uint32_t space = classes.Space();
    // A space of zero cannot happen for a non-empty password, but it keeps log of zero out of the
    // result.
    if (space == 0) return 0;
    const double bitsPerCharacter = std::log(double(space)) / std::log(2.0);
    return uint32_t(std::ceil(bitsPerCharacter * effectiveLength));
}

uint32_t EstimateQuality(std::u16string_view password) {
    constexpr uint32_t kBitsPerStep = 72;
    // The division comes first: 0..71 bits give 0, 72..143 give 100, and so on, so quality moves
    // in steps of 100.
    return EstimateBits(password) / kBitsPerStep * 100;
}

bool IsStrong(std::u16string_view password) {
    // With steps of 100, this holds from 72 bits up.
    return EstimateQuality(password) >= 75;
}

bool IsWeak(std::u16string_view password) {
    // With steps of 100, this holds only below 72 bits.
    return EstimateQuality(password) <= 25;
}

}  // namespace tarvos::hostenv
