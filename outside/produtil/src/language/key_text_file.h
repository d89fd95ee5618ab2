#pragma once
// The reader of key/text files (language and configuration files; format in mui_impl.h).

#include <string>
#include <string_view>
#include <unordered_map>

namespace produtil {

using KeyTexts = std::unordered_map<std::u16string, std::u16string>;

// Decodes a file's bytes (UTF-8, with or without its byte-order mark, or UTF-16LE with its mark)
// and adds its keys to texts, replacing texts of keys already there. With escapes, "\n", "\t"
// and "\\" in a text stand for a line break, a tab and a backslash.
void ReadKeyTexts(std::string_view bytes, KeyTexts& texts, bool escapes);

}  // namespace produtil
