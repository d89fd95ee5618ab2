#pragma once
// Users name host files; CipherCore takes Windows paths over the machine root. The default drive
// table maps Z: to /, so every absolute host path has a Windows form.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::cli {

// The Windows path CipherCore is given for a host path (made absolute first).
std::u16string ToCipherCorePath(const std::filesystem::path& hostPath);

// The host path of a Windows path CipherCore reported, for messages; the Windows path itself when
// no drive maps it.
std::filesystem::path FromCipherCorePath(std::u16string_view windowsPath);

}  // namespace tarvos::cli
