#pragma once
// Text fields that carry any byte on a line of their own: a backslash and three octal digits
// stand for a byte, as /proc/self/mountinfo writes space, tab, newline and backslash.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarvos::vdisk {

// Every byte of `special` and the backslash written as "\ooo".
inline std::string OctalEscape(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || special.find(c) != std::string_view::npos) {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", unsigned(static_cast<unsigned char>(c)));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// "\ooo" read back as its byte; any other backslash stays as it is.
inline std::string OctalUnescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits[0] <= '3' &&
                std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(
                    char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace tarvos::vdisk
