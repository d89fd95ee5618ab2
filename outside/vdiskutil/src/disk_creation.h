#pragma once
// Making a new Coffer: the image file and the ext4 file system inside its encrypted volume.

#include <cstdint>
#include <filesystem>

#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

// Makes an image of imageSizeMB MiB (header included) and an ext4 file system in it, owned by the
// calling account. The file system is made on a plain volume in memory and only its written
// parts go to the image, encrypted: nothing plain reaches the disk, and no volume server (nor the
// right to run one) is needed. A failure removes the half-made image. Throws DiskError.
void CreateCoffer(const std::filesystem::path& image, uint32_t imageSizeMB, AuthKey authKey);

}  // namespace tarvos::vdisk
