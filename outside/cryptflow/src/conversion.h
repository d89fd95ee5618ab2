#pragma once
// Converting one file in place, without ever losing it: CipherCore writes the converted form into
// a staging folder beside the original; only when it is complete is it synced and moved to its
// name, and only then is the original removed. A failure, a cancel or a kill before that leaves the
// original as it was (and at most a hidden staging folder, which walks skip); a kill between the
// move and the removal leaves both.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "keyvault/file_keys.h"
#include "selection.h"

namespace tarvos::cryptflow {

// CipherCore's percent of the file being converted; answers 1 to cancel.
using FileProgress = std::function<int32_t(int32_t percent)>;

// Encrypted files are named after the original with this added.
inline constexpr std::string_view kEncryptedExtension = ".trv";

// Both throw FlowError with a CipherCore status (1702 when cancelled, 10 when the converted file's
// name is taken) and return the converted file's Windows path.
std::u16string EncryptInPlace(const SelectedFile& file, const keyvault::FileKeys& keys,
                              std::u16string_view hint, const FileProgress& progress);
// Tries the password's key, then (for the owner's master password) the personal file key.
std::u16string DecryptInPlace(const SelectedFile& file, const keyvault::FileKeys& keys,
                              const FileProgress& progress);

}  // namespace tarvos::cryptflow
