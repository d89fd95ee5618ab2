/*
 * Reads key/text files into a map of keys to texts. Decode turns the raw bytes into UTF-16 text,
 * and ReadKeyTexts walks that text line by line. It trims each key with Trim and, when escapes are
 * asked for, rewrites the text with Unescape before storing it. A key seen again, whether in this
 * file or in an earlier one read into the same map, takes the later text.
 */
#include "language/key_text_file.h"

#include "platform/text.h"

namespace produtil {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string Unescape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has nothing to escape and is copied as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        // Each recognised pair uses two characters by advancing i once more, so "a\nb" gives a, a
        // line break and b.
        switch (text[i + 1]) {
            case u'n':
                out.push_back(u'\n');
                ++i;
                break;
            case u't':
                out.push_back(u'\t');
                ++i;
                break;
            case u'\\':
                out.push_back(u'\\');
                ++i;
                break;
            default:
                out.push_back(u'\\');  // any other backslash stays as written (paths)
                break;
        }
    }
    return out;
}

std::u16string Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
        // Two bytes make one character, low byte first; the halving drops an odd last byte.
        std::u16string text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
        }
        return text;
    }
    // Anything without the UTF-16LE mark is taken as UTF-8, with its optional mark removed first.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return tarvos::platform::Utf8ToWide(bytes);
}

}  // namespace

void ReadKeyTexts(std::string_view bytes, KeyTexts& texts, bool escapes) {
    const std::u16string content = Decode(bytes);
    std::u16string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        const std::u16string_view trimmed = Trim(line);
        // Blank lines, and lines whose first non-blank character is #, are skipped.
        if (trimmed.empty() || trimmed.front() == u'#') continue;
        const size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        const std::u16string_view key = Trim(line.substr(0, equals));
        if (key.empty()) continue;
        // Only the key is trimmed: in "  Title = Hello" the key is Title and the text keeps its
        // leading blank, " Hello".
        const std::u16string_view text = line.substr(equals + 1);
        texts.insert_or_assign(std::u16string(key),
                               escapes ? Unescape(text) : std::u16string(text));
    }
}

}  // namespace produtil
