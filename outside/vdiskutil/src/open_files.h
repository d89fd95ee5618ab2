#pragma once
// Whether any process holds something under a folder: an open file, its working or root folder,
// or a mapped file.

#include <filesystem>

namespace tarvos::vdisk {

bool AnyProcessUses(const std::filesystem::path& folder);

}  // namespace tarvos::vdisk
