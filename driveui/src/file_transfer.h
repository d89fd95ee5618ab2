#pragma once
// Files and folders moved or copied into the Coffer so that every file is whole in one of the two
// places whatever happens: each file is written under a staging name in the Coffer, synced and
// published under its name, and a moved source is removed only after that. A failure (a full
// Coffer, an unreadable file, a killed process) leaves the source as it was and no partial file in
// the Coffer.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace tarvos::driveui {

struct TransferResult {
    size_t done = 0;     // files now in the target (for a move: and gone from their source)
    size_t skipped = 0;  // kept where they were: the user kept the target's file, or a link
    size_t failed = 0;   // could not be transferred; the source is unchanged
};

// Asked when the target already has a file of that name: true replaces it.
using OverwriteQuestion = std::function<bool(const std::filesystem::path& target)>;

TransferResult TransferInto(const std::vector<std::filesystem::path>& sources,
                            const std::filesystem::path& targetFolder, bool move,
                            const OverwriteQuestion& overwrite);

}  // namespace tarvos::driveui
