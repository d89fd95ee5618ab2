#pragma once
// File steps on Windows paths of the machine: existence, deletion and moves retried over short
// locks held by other programs, whole-file copies, and deletions left for the next start.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::drivemgr {

// The host path of a Windows path; empty when it cannot be mapped.
std::filesystem::path HostPathOf(std::u16string_view windowsPath);
bool WinFileExists(std::u16string_view windowsPath);

// Tries up to 10 times, 500 ms apart; a file already gone counts as deleted. The last system
// error in *error on failure.
bool DeleteWithRetries(const std::filesystem::path& file, uint32_t* error);
// Moves (replacing the target, synced to disk) with the same retries.
bool MoveWithRetries(const std::filesystem::path& from, const std::filesystem::path& to,
                     uint32_t* error);
// Copies a whole file (overwriting); false with the system error.
bool CopyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to,
                   uint32_t* error);
// Copies a file over another and marks the copy hidden.
bool CopyHidden(const std::filesystem::path& from, const std::filesystem::path& to);

// Files this account could not delete yet; tried again when DriveMgr next builds a manager.
void DeleteAtNextStart(std::u16string_view windowsPath);
void DeletePendingFiles();

}  // namespace tarvos::drivemgr
