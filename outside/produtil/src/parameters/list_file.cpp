/*
 * Checks that a byte buffer is a list file and splits it into lines. The whole text is validated
 * before any line is produced, so a bad list gives nothing at all.
 */
#include "parameters/list_file.h"

#include <cstdint>

namespace produtil {

std::optional<std::vector<std::u16string>> ParseListFile(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    // Empty input passes every check and yields an empty list.
    if (!text.empty() && text.front() == u'\xFEFF') return std::nullopt;
    if (!text.empty() && text.back() != u'\n') return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\0') return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    std::vector<std::u16string> lines;
    size_t start = 0;
    // The last character is a line feed, so find always succeeds here; for example, "a\r\n\n"
    // gives "a" and "".
    while (start < text.size()) {
        const size_t end = text.find(u'\n', start);
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace produtil
