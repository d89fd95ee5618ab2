#pragma once
// The Coffer image file: its header, its preallocated encrypted data, and opening it with a key.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "unique_fd.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

// The host file an ANSI Windows path (or host path) names. Throws DiskError (invalid parameter)
// for a null or empty path, SystemError when it maps to no drive.
std::filesystem::path ImageHostPath(const char* ansiPath);

// The 16-byte auth key handed in by a caller; throws DiskError (invalid parameter) for any other
// length or a null key.
AuthKey CheckedAuthKey(const uint8_t* key, int32_t keyLength);

// Makes a new image of imageSize bytes (a whole number of sectors beyond the header), owner-only,
// preallocated, with a header for the auth key. Refuses an existing file (file exists). Returns
// the new volume's data key. The data area is left as the file system gave it: no plaintext.
DataKey CreateImageFile(const std::filesystem::path& image, uint64_t imageSize, AuthKey authKey);

// An image opened to be served: its canonical path and a descriptor of that very file, so that
// the file whose owner was checked is the file the server gets.
struct OpenedImage {
    std::filesystem::path path;
    UniqueFd file;
    uid_t owner = 0;

    // A path that opens the same file in this process, whatever happens to `path` meanwhile.
    std::filesystem::path SelfPath() const;
};

// Opens the image for serving, without opening anything but a regular file. With an account other
// than the system account, the image must be a regular file that account owns; a path that names
// nothing, anything else, or that changes while it is opened is refused alike (access denied).
OpenedImage OpenImageForServing(const std::filesystem::path& image, std::optional<uid_t> account);

// The image's header bytes; throws DiskError (file not found, read fault, disk corrupt).
HeaderBytes ReadImageHeader(const std::filesystem::path& image);

// The data key of the image; throws DiskError (invalid password for a wrong key, disk corrupt for
// a damaged header, and the read failures above).
DataKey OpenImage(const std::filesystem::path& image, AuthKey authKey);

}  // namespace tarvos::vdisk
