#pragma once
// Items that must not be moved away or converted: they hold the machine, the product or an
// account together.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "produtil/export.h"

namespace produtil {

// True for a drive root, the Windows, program and common data folders and everything in them,
// the product folder and what is in it, the profiles folder and each profile folder itself, the
// machine root's own files and the host system's own folders (/, /bin, /dev, /etc, /proc, /sys,
// /usr, ...) and everything in them. The path is resolved first, so a link to such an item counts
// as the item.
PRODUTIL_API bool IsSystemItem(const std::filesystem::path& hostPath);

// The same test for many items in a row (a folder walked for encryption): the folders it compares
// with are found once, when it is made, instead of once per item. Make one per batch of items, so
// that a drive or folder that moves between two batches is seen.
class PRODUTIL_API SystemItems {
public:
    SystemItems();
    bool Contains(const std::filesystem::path& hostPath) const;

private:
    std::optional<std::filesystem::path> machineRoot_;  // resolved; nullopt when it cannot be
    std::vector<std::filesystem::path> driveFolders_;   // resolved, the host's root left out
    std::vector<std::u16string> windowsFolders_;        // folded
};

}  // namespace produtil
