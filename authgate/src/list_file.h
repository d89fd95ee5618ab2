#pragma once
// File-list files: UTF-16LE text without a byte-order mark, one path per line, each line ended by
// a line feed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::authgate {

// Characters at which a line ends the reading.
inline constexpr size_t kListLineLimit = 260;

// Reads a list file once and deletes it, whatever was read. A line reaching kListLineLimit
// characters, the end of the file or a read failure ends the reading; text after the last line
// feed is ignored. A file that cannot be opened is left alone and gives an empty list.
std::vector<std::u16string> ReadListFile(std::u16string_view windowsPath);

// Writes "File_Decrypt_List.txt" in "RZT" of the calling account's temporary folder, anew, with
// the one path and a line feed. Its Windows path, or nothing when it cannot be written.
std::optional<std::u16string> WriteDecryptList(std::u16string_view path);

}  // namespace tarvos::authgate
