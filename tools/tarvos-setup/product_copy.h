#pragma once
// Copying the product's files into the product folder.

#include <cstddef>
#include <filesystem>

namespace tarvos::setup {

// Copies every file below source into destination (keeping subfolders), replacing older copies
// whole: a program or library already in use keeps running from the file it started with.
// Returns the number of files copied; nothing when source is the destination itself.
size_t CopyProductFiles(const std::filesystem::path& source,
                        const std::filesystem::path& destination);

}  // namespace tarvos::setup
