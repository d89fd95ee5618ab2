#pragma once
// The list files ShellMenu hands the programs it starts: "FileList.txt" or "MoveList.txt" in
// "RZT" of the user's temporary folder, made anew each time. UTF-16LE without byte-order mark,
// each path followed by one line feed, in selection order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::shellmenu {

// The list file's Windows path; nothing when the temporary folder is longer than 512 characters
// or the file cannot be written (a partly written file is removed).
std::optional<std::u16string> WriteListFile(std::u16string_view fileName,
                                            const std::vector<std::u16string>& paths);

}  // namespace tarvos::shellmenu
