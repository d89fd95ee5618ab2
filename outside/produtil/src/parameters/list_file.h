#pragma once
// List files: UTF-16LE text without byte-order mark, one path a line, each line ended by a line
// feed (a carriage return before it is tolerated).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace produtil {

// The lines of a list file's bytes; nullopt when they are not such a list (odd length, a
// byte-order mark, a zero character, a last line without its line feed, a lone surrogate). Empty
// lines are kept as empty entries.
std::optional<std::vector<std::u16string>> ParseListFile(std::string_view bytes);

}  // namespace produtil
