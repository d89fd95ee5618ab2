/*
 * Stamps a Windows stub image in place. It checks that the program name fits and reads the NT
 * header offset. Then it checks that the payload placeholder is found and that a trial join
 * succeeds on a copy carrying a one-byte payload. Only then does it write the signature and the
 * zero-padded program name into the DOS stub area and rewrite the image checksum. Every check
 * throws invalid_argument before the first write.
 */
#include <algorithm>
#include <stdexcept>

#include "byte_store.h"
#include "pe_resource.h"
#include "stub_template.h"

namespace tarvos::stubgen {
namespace {

constexpr size_t kNtOffsetField = 0x3C;
constexpr size_t kCheckSumAt = 24 + 64;

// Reads the 4-byte little-endian offset at 0x3C. The 0x40 size check covers exactly these bytes,
// since 0x3C + 4 = 0x40.
size_t NtOffsetOf(const std::vector<std::byte>& image) {
    if (image.size() < 0x40 || image[0] != std::byte{'M'} || image[1] != std::byte{'Z'}) {
        throw std::invalid_argument("not an executable image");
    }
    size_t offset = 0;
    for (size_t i = 0; i < 4; ++i)
        offset |= std::to_integer<size_t>(image[kNtOffsetField + i]) << (8 * i);
    return offset;
}

}  // namespace

void StampWindowsStub(std::vector<std::byte>& image, std::string_view programName) {
    // At most 31 bytes, so at least one zero always ends the 32-byte name field.
    if (programName.empty() || programName.size() >= kProgramNameSize) {
        throw std::invalid_argument("the stub program's name must have 1 to 31 bytes");
    }
    const size_t nt = NtOffsetOf(image);
    // The NT header must start at or after the end of the name field (0x40 + 16 + 32 = 0x70), and
    // the 4 checksum bytes 88 bytes past it must lie inside the image.
    if (nt < kProgramNameOffset + kProgramNameSize || nt + kCheckSumAt + 4 > image.size()) {
        throw std::invalid_argument("the DOS stub area has no room for the signature");
    }

    // The placeholder must be found, and a record must join, as sealing will do it.
    ciphercore::MemoryByteStore store(image);
    const auto placeholder = ciphercore::LocatePayload(store);
    // The placeholder must be a single byte holding '1'.
    if (!placeholder || placeholder->size != 1 || image[placeholder->offset] != std::byte{'1'}) {
        throw std::invalid_argument("the image has no payload placeholder");
    }
    // The trial join runs on a copy: the image plus one payload byte, joined at the old size with
    // length 1.
    std::vector<std::byte> joined = image;
    joined.push_back(std::byte{'x'});
    ciphercore::MemoryByteStore joinedStore(joined);
    if (!ciphercore::JoinPayloadToStub(joinedStore, image.size(), 1)) {
        throw std::invalid_argument("the image's sections do not allow a payload join");
    }

    // Zeroes all 48 bytes from 0x40 first, so a short name leaves zero padding behind it.
    std::fill_n(image.begin() + kSignatureOffset, kProgramNameSize + kSignature.size(),
                std::byte{0});
    std::transform(kSignature.begin(), kSignature.end(), image.begin() + kSignatureOffset,
                   [](char c) { return std::byte(c); });
    std::transform(programName.begin(), programName.end(), image.begin() + kProgramNameOffset,
                   [](char c) { return std::byte(c); });
    // The checksum is computed with the position of its own field given, after the stamp, and
    // written back little-endian.
    const auto checksum = ciphercore::ImageChecksum(store, nt + kCheckSumAt);
    if (!checksum) throw std::invalid_argument("the image is too large");
    for (size_t i = 0; i < 4; ++i)
        image[nt + kCheckSumAt + i] = std::byte(*checksum >> (8 * i));
}

}  // namespace tarvos::stubgen
