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
    Run(encrypt_.get(), firstSector, sectors);
}

void XtsSectors::Decrypt(uint64_t firstSector, std::span<uint8_t> sectors) {
    Run(decrypt_.get(), firstSector, sectors);
}

void XtsSectors::Run(EVP_CIPHER_CTX* context, uint64_t firstSector, std::span<uint8_t> sectors) {
    if (sectors.size() % kSectorSize != 0) {
        throw std::invalid_argument("XTS runs on whole sectors");
    }
    for (size_t offset = 0; offset < sectors.size(); offset += kSectorSize) {
        uint8_t tweak[16] = {};
        uint64_t sector = firstSector + offset / kSectorSize;
        for (size_t i = 0; i < 8; ++i) {
            tweak[i] = uint8_t(sector >> (8 * i));
        }
        uint8_t* data = sectors.data() + offset;
        int produced = 0;
        if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, tweak, -1) != 1 ||
            EVP_CipherUpdate(context, data, &produced, data, int(kSectorSize)) != 1 ||
            produced != int(kSectorSize)) {
            throw std::runtime_error("AES-256-XTS failed on a sector");
        }
    }
}

}  // namespace tarvos::vdisk
