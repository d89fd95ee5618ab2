#pragma once
// Keeping secrets out of the trace log.
//
// Two guards, used together:
//  - Secret stands for a secret in a line built with logutil::LogText and is written as "***"; it
//    keeps no copy of what it stands for. It cannot be handed to OutputFormatString's "..." (the
//    compiler refuses it), so a secret never reaches a printf-style format by way of it.
//  - ScopedSecret registers a secret text (a typed password, a stored password) for its lifetime:
//    every line the process logs is searched for it, in UTF-8 and in the ANSI code page, and each
//    occurrence is written as "***", whichever way the text got into the line.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "logutil/export.h"

namespace logutil {

inline constexpr std::string_view kRedacted = "***";

class LOGUTIL_API Secret {
public:
    template <typename T>
    explicit Secret(const T&) {}
    ~Secret() {}  // not trivially copyable: refused by a C variadic call

    friend std::ostream& operator<<(std::ostream& out, const Secret&) { return out << kRedacted; }
};

class LOGUTIL_API ScopedSecret {
public:
    explicit ScopedSecret(std::u16string_view secret);
    explicit ScopedSecret(std::string_view utf8Secret);
    ~ScopedSecret();
    ScopedSecret(const ScopedSecret&) = delete;
    ScopedSecret& operator=(const ScopedSecret&) = delete;

private:
    uint64_t id_ = 0;
};

// The line with every registered secret replaced by "***".
LOGUTIL_API std::string RedactSecrets(std::string_view line);

// UTF-16 text as UTF-8, for LogText.
LOGUTIL_API std::string ToUtf8(std::u16string_view text);

namespace detail {
inline void AppendPart(std::ostringstream& out, std::u16string_view text) {
    out << ToUtf8(text);
}
inline void AppendPart(std::ostringstream& out, const std::u16string& text) {
    out << ToUtf8(text);
}
inline void AppendPart(std::ostringstream& out, const char16_t* text) {
    out << ToUtf8(text != nullptr ? std::u16string_view(text) : std::u16string_view());
}
template <typename T>
void AppendPart(std::ostringstream& out, const T& part) {
    out << part;
}
}  // namespace detail

// Joins the parts of a line: numbers, UTF-8 and UTF-16 texts, Secret.
template <typename... Parts>
std::string LogText(const Parts&... parts) {
    std::ostringstream out;
    (detail::AppendPart(out, parts), ...);
    return out.str();
}

}  // namespace logutil
