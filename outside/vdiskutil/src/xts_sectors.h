#pragma once
// The volume's sectors under AES-256-XTS: each 4096-byte sector is encrypted on its own with the
// sector number (little-endian, 16 bytes) as tweak. One object per thread: it keeps its cipher
// contexts and their key schedule between calls.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tarvos::vdisk {

inline constexpr size_t kSectorSize = 4096;
inline constexpr size_t kXtsKeySize = 64;

class XtsSectors {
public:
    // Throws std::runtime_error when the cipher cannot be set up.
    explicit XtsSectors(std::span<const uint8_t, kXtsKeySize> key);

    // `sectors` holds whole sectors, the first of them being sector `firstSector`.
    void Encrypt(uint64_t firstSector, std::span<uint8_t> sectors);
    void Decrypt(uint64_t firstSector, std::span<uint8_t> sectors);
    // The same from `plain` into `out`, which is at least as large.
    void Encrypt(uint64_t firstSector, std::span<const uint8_t> plain, std::span<uint8_t> out);

private:
    struct ContextFree {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

    static Context MakeContext(std::span<const uint8_t, kXtsKeySize> key, bool encrypt);
    static void Run(EVP_CIPHER_CTX* context, uint64_t firstSector, std::span<const uint8_t> in,
                    std::span<uint8_t> out);

    Context encrypt_;
    Context decrypt_;
};

}  // namespace tarvos::vdisk
