#pragma once
// The exit status of a tarvos run, as scripts see it.

namespace tarvos::cli {

inline constexpr int kExitSuccess = 0;
// At least one file failed (the others were still processed).
inline constexpr int kExitFailure = 1;
// The command line could not be understood; nothing was done.
inline constexpr int kExitUsage = 2;
// Ctrl-C: the file in progress was abandoned and no further file was started.
inline constexpr int kExitCancelled = 130;

}  // namespace tarvos::cli
