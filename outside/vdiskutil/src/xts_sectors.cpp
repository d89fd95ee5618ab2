/*
 * Keeps one AES-256-XTS context for encryption and one for decryption, each keyed once at
 * construction. Every call goes through Run, which for each sector only swaps in a new tweak and
 * then ciphers that sector. The in-place calls pass one span as both input and output.
 */
#include "xts_sectors.h"

#include <stdexcept>

namespace tarvos::vdisk {

XtsSectors::XtsSectors(std::span<const uint8_t, kXtsKeySize> key)
    : encrypt_(MakeContext(key, true)), decrypt_(MakeContext(key, false)) {}

XtsSectors::Context XtsSectors::MakeContext(std::span<const uint8_t, kXtsKeySize> key,
                                            bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_xts(), nullptr, key.data(),
                                      nullptr, encrypt ? 1 : 0) != 1) {
        throw std::runtime_error("AES-256-XTS is not available");
    }
    return context;
}

void XtsSectors::Encrypt(uint64_t firstSector, std::span<uint8_t> sectors) {
    Run(encrypt_.get(), firstSector, sectors, sectors);
}

void XtsSectors::Decrypt(uint64_t firstSector, std::span<uint8_t> sectors) {
    Run(decrypt_.get(), firstSector, sectors, sectors);
}

void XtsSectors::Encrypt(uint64_t firstSector, std::span<const uint8_t> plain,
                         std::span<uint8_t> out) {
    Run(encrypt_.get(), firstSector, plain, out);
}

void XtsSectors::Run(EVP_CIPHER_CTX* context, uint64_t firstSector, std::span<const uint8_t> in,
                     std::span<uint8_t> out) {
    // Empty input does nothing, and 8192 bytes are two sectors. 5000 bytes throw before any byte
    // changes.
    if (in.size() % kSectorSize != 0) {
        throw std::invalid_argument("XTS runs on whole sectors");
    }
    if (out.size() < in.size()) throw std::invalid_argument("XTS output smaller than its input");
    for (size_t offset = 0; offset < in.size(); offset += kSectorSize) {
        uint8_t tweak[16] = {};
        // The sector number goes little-endian into the first eight tweak bytes and the rest stay
        // zero. With firstSector 5, offset 8192 gives sector 7 and the tweak 07 00 … 00.
        uint64_t sector = firstSector + offset / kSectorSize;
        for (size_t i = 0; i < 8; ++i) {
            tweak[i] = uint8_t(sector >> (8 * i));
        }
        int produced = 0;
        // A null cipher and key with direction -1 keep the context's key and direction, and set
        // only the tweak as the IV.
        if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, tweak, -1) != 1 ||
            EVP_CipherUpdate(context, out.data() + offset, &produced, in.data() + offset,
                             int(kSectorSize)) != 1 ||
            produced != int(kSectorSize)) {
            throw std::runtime_error("AES-256-XTS failed on a sector");
        }
    }
}

}  // namespace tarvos::vdisk
