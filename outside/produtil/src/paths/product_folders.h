#pragma once
// The folders behind ProductUtility's path types.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace produtil {

// The product folder, ending with a backslash.
std::u16string ProductFolder();

// The folder of a path type, ending with a backslash; nullopt for an unknown type. The calling
// account's folders (data, log) are made when missing; nullopt when that fails.
std::optional<std::u16string> FolderOfType(int type);

// True when a Windows path names an existing file or folder.
bool PathExists(std::u16string_view windowsPath);

// A file name given to GetPath: relative, without "." or ".." steps, no drive.
bool IsPlainRelativeName(std::u16string_view name);

}  // namespace produtil
