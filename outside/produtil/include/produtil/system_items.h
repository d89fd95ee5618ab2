#pragma once
// Items that must not be moved away or converted: they hold the machine, the product or an
// account together.

#include <filesystem>

#include "produtil/export.h"

namespace produtil {

// True for a drive root, the Windows, program and common data folders and everything in them,
// the product folder and what is in it, the profiles folder and each profile folder itself, the
// machine root's own files and the host system's own folders (/, /bin, /dev, /etc, /proc, /sys,
// /usr, ...) and everything in them. The path is resolved first, so a link to such an item counts
// as the item.
PRODUTIL_API bool IsSystemItem(const std::filesystem::path& hostPath);

}  // namespace produtil
