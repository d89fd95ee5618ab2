/*
 * Text helpers that operate on views and return new strings, so they keep no state and need no
 * order of calls. LeadingInteger gives both callers and LongValue the decimal parse,
 * AnsiToWideChecked builds on the platform conversions, and JoinPath normalises exactly one
 * separator between base and component.
 */
#include "text_util.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace tarvos::hostenv {
namespace {

// Space plus the control range tab through carriage return (tab, line feed, vertical tab, form
// feed, carriage return).
bool IsCrtSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

}  // namespace

std::optional<int32_t> LeadingInteger(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCrtSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const size_t firstDigit = i;
    int64_t value = 0;
    // One past INT32_MAX so "-2147483648" reaches INT32_MIN exactly; clamping on each digit keeps
    // long digit runs from overflowing the 64-bit sum, e.g. "99999999999" stays at 2147483648 and
    // returns 2147483647.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = std::min(value * 10 + (text[i] - u'0'), kLimit);
    }
    // A lone sign, white space only or an empty text has no digit, e.g. "-" or " x".
    if (i == firstDigit) return std::nullopt;
    if (negative) return int32_t(std::max(-value, int64_t(std::numeric_limits<int32_t>::min())));
    return int32_t(std::min(value, int64_t(std::numeric_limits<int32_t>::max())));
}

int32_t LongValue(std::u16string_view text) {
    return LeadingInteger(text).value_or(0);
}

std::u16string_view BoundedView(const char16_t* text, size_t limit) {
    if (text == nullptr) return {};
    size_t n = 0;
    // Stops at `limit` even when no terminator comes, so an unterminated buffer is never read past
    // its end.
    while (n < limit && text[n] != 0)
        ++n;
    return {text, n};
}

std::string_view BoundedView(const char* text, size_t limit) {
    if (text == nullptr) return {};
    return {text, ::strnlen(text, limit)};
}

std::optional<std::u16string> AnsiToWideChecked(std::string_view text) {
    std::u16string wide = platform::AnsiToWide(text);
    // A byte the page does not define comes back as '?'; a round trip shows it.
    bool usedDefault = false;
    // A changed round trip or a substituted default character both mean some byte had no mapping
    // in the code page.
    if (platform::WideToAnsi(wide, &usedDefault) != text || usedDefault) return std::nullopt;
    return wide;
}

std::u16string JoinPath(std::u16string_view base, std::u16string_view component) {
    std::u16string path(base);
    // An empty base gets no separator, so JoinPath(u"", u"\\a") yields "a", with the component's
    // leading slashes dropped.
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
    while (!component.empty() && (component.front() == u'\\' || component.front() == u'/')) {
        component.remove_prefix(1);
    }
    path.append(component);
    return path;
}

std::u16string AsciiLower(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return LowerAscii(x) == LowerAscii(y); });
}

bool CopyWithTerminator(std::u16string_view text, char16_t* buffer, size_t capacity) {
    // The terminator needs one more slot, so text of exactly `capacity` characters is refused, and
    // capacity 0 always is.
    if (buffer == nullptr || text.size() >= capacity) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

bool CopyWithTerminator(std::string_view text, char* buffer, size_t capacity) {
    if (buffer == nullptr || text.size() >= capacity) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace tarvos::hostenv
