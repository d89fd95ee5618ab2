#pragma once
// Comparisons that ignore the case of ASCII letters, for names and keys of the configuration file
// and USB instance ids (all of them ASCII in practice; other characters compare as they are).

#include <algorithm>
#include <string_view>

namespace tarvos::ticketsvc {

template <typename Char>
constexpr Char AsciiLower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

template <typename Char>
constexpr bool StartsWithIgnoringCase(std::basic_string_view<Char> text,
                                      std::basic_string_view<Char> prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tarvos::ticketsvc
