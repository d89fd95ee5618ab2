#include "image_password.h"

#include <openssl/crypto.h>

#include <cstddef>

#include "password_key.h"
#include "platform/file.h"
#include "platform/win_error.h"
#include "vault_error.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::vault {
namespace {

vdisk::AuthKey AsAuthKey(const SecretBytes& key) {
    return vdisk::AuthKey(key.data(), vdisk::kAuthKeySize);
}

uint32_t StatusOf(const vdisk::HeaderError& e) {
    switch (e.fault()) {
        case vdisk::HeaderFault::kWrongAuthKey:
            return RIZU_E_WRONG_PASSWORD;
        case vdisk::HeaderFault::kUnsupported:
            return RIZU_E_IMAGE_VERSION;
        case vdisk::HeaderFault::kDamaged:
            break;
    }
    return RIZU_E_IMAGE_DAMAGED;
}

vdisk::HeaderBytes RekeyedHeader(std::span<const uint8_t> header, std::string_view oldPassword,
                                 std::string_view newPassword) {
    // The drive manager's auth key: the password transcoded to 16 bytes.
    const SecretBytes oldKey = TranscodePassword(oldPassword, vdisk::kAuthKeySize);
    const SecretBytes newKey = TranscodePassword(newPassword, vdisk::kAuthKeySize);
    try {
        const vdisk::HeaderBytes rekeyed =
            vdisk::RekeyHeader(header, AsAuthKey(oldKey), AsAuthKey(newKey));
        // Written only when the new header gives back the very data key the old one held.
        const vdisk::DataKey before = vdisk::OpenHeader(header, AsAuthKey(oldKey));
        const vdisk::DataKey after = vdisk::OpenHeader(rekeyed, AsAuthKey(newKey));
        if (CRYPTO_memcmp(before.data(), after.data(), vdisk::kDataKeySize) != 0) {
            Fail(RIZU_E_UNEXPECTED);
        }
        return rekeyed;
    } catch (const vdisk::HeaderError& e) {
        Fail(StatusOf(e));
    } catch (const std::invalid_argument&) {
        Fail(RIZU_E_INVALID_ARGUMENT);
    } catch (const std::runtime_error&) {
        Fail(RIZU_E_CRYPTO);
    }
}

}  // namespace

// The new header goes in place with one positioned write of the whole header block, then a sync.
// Until that write lands the old header stays valid, and the data behind it is never rewritten.
// A power loss in the middle of the write could tear the block; the header's checksum then shows
// the damage instead of a silently wrong key. Staging a copy of a whole image and renaming it was
// ruled out: images are large and the drive manager holds them by path.
void ChangeImagePassword(const std::filesystem::path& image, std::string_view oldPassword,
                         std::string_view newPassword) {
    if (newPassword.empty()) Fail(RIZU_E_INVALID_ARGUMENT);
    try {
        platform::File file =
            platform::File::Open(image, platform::Access::kReadWrite, platform::kShareRead);
        vdisk::HeaderBytes header{};
        const size_t read = file.ReadAt(0, std::as_writable_bytes(std::span(header)));
        if (read != header.size()) Fail(RIZU_E_IMAGE_DAMAGED);
        const vdisk::HeaderBytes rekeyed = RekeyedHeader(header, oldPassword, newPassword);
        file.WriteAt(0, std::as_bytes(std::span(rekeyed)));
        file.SyncData();
    } catch (const platform::SystemError&) {
        Fail(RIZU_E_IO);
    }
}

}  // namespace tarvos::vault
