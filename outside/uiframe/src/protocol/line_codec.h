#pragma once
// The automation channel's lines: fields separated by tabs, a line feed at the end; inside a field
// a backslash, tab, line feed and carriage return are written "\\", "\t", "\n" and "\r". Shared by
// the server (UiFrameUtil) and the client library, which has no Qt.

#include <string>
#include <string_view>
#include <vector>

namespace uiframe::protocol {

// Longest request or answer line either side accepts.
inline constexpr size_t kMaxLineBytes = 1 << 20;

std::string EncodeLine(const std::vector<std::string>& fields);
// The fields of a line given without its line feed.
std::vector<std::string> DecodeLine(std::string_view line);

}  // namespace uiframe::protocol
