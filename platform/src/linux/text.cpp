/*
 * Converts text between UTF-16, UTF-8 and a single-byte ANSI code page chosen by a machine
 * setting, and compares text ignoring case. Each page's byte-to-UTF-16 table is built once, from a
 * fixed table for 1252 or from iconv for other pages. Together with its reverse map, it is kept
 * for the life of the process under a mutex. AnsiCodePage accepts only a page whose table builds,
 * so the ANSI conversions always have one. Characters with no mapping become '?', and malformed
 * UTF-8 or lone surrogates become U+FFFD.
 */
#include "platform/text.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>

#include "platform/machine_root.h"

namespace tarvos::platform {
namespace {

// This page is used when the setting is missing, malformed or not convertible byte by byte; its
// table is built without iconv, so it is always available.
constexpr uint32_t kDefaultCodePage = 1252;

// Windows-1252 bytes 0x80-0x9F; the five bytes the page leaves undefined map to the C1 controls of
// the same value, as Windows maps them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Marks a byte with no single UTF-16 unit; U+FFFF is a noncharacter, so no real mapping collides
// with it.
constexpr char16_t kUnmapped = 0xFFFF;

struct CodePageTable {
    std::array<char16_t, 256> toWide{};
    std::map<char16_t, char> toAnsi;
};

CodePageTable Build1252() {
    CodePageTable table;
    for (int b = 0; b < 256; ++b) {
        // Bytes outside 0x80-0x9F map to the code point of the same value, e.g. 0xE9 to U+00E9.
        table.toWide[b] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return table;
}

// Any other page is read from the C library's converter, one byte at a time. A page where a byte
// may start a longer sequence is not a single-byte page, and is refused like an unknown one.
bool BuildFromIconv(uint32_t codePage, CodePageTable& table) {
    // Page 1251 is asked for as "CP1251"; a name iconv does not know makes the page unsupported.
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    bool singleByte = true;
    for (int b = 0; b < 256 && singleByte; ++b) {
        char in = char(b);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // The state is reset before every byte so that no byte is read as a continuation of the
        // one before it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // EINVAL marks an incomplete multibyte sequence, so the page is not single-byte and the
        // whole table is rejected.
        if (rc == size_t(-1) && errno == EINVAL) {
            singleByte = false;
            break;
        }
        if (rc != size_t(-1)) {
            // Some converters hold a character back in case a combining mark follows.
            rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        }
        // A byte maps only if it produced exactly two output bytes, one UTF-16 unit, assembled low
        // byte first. No output, a surrogate pair or an error all give kUnmapped.
        table.toWide[b] = (rc == size_t(-1) || outLeft != sizeof out - 2)
                              ? kUnmapped
                              : char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
    }
    iconv_close(cd);
    return singleByte;
}

// The table of a page, or nullptr when the page is not a single-byte page this host can convert.
const CodePageTable* TableFor(uint32_t codePage) {
    // One lock covers lookup and build, so each page is built once even on concurrent first calls.
    // Returned pointers stay valid because map nodes never move and no entry is ever erased.
    static std::mutex mutex;
    static std::map<uint32_t, std::optional<CodePageTable>> tables;
    std::lock_guard lock(mutex);
    auto it = tables.find(codePage);
    if (it == tables.end()) {
        std::optional<CodePageTable> table(std::in_place);
        if (codePage == kDefaultCodePage) {
            *table = Build1252();
        } else if (!BuildFromIconv(codePage, *table)) {
            // The empty result is stored too, so iconv is not tried again for this page.
            table.reset();
        }
        if (table) {
            // Walking down from 255 lets the lowest byte win when several bytes give the same
            // character, since its assignment comes last.
            for (int b = 255; b >= 0; --b) {
                if (table->toWide[b] != kUnmapped) {
                    table->toAnsi[table->toWide[b]] = char(b);
                }
            }
        }
        it = tables.emplace(codePage, std::move(table)).first;
    }
    return it->second ? &*it->second : nullptr;
}

const CodePageTable& AnsiTable() {
    // Never null: AnsiCodePage returns only a page that TableFor built, or 1252, which always
    // builds.
    return *TableFor(AnsiCodePage());
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// For example, U+00E9 gives C3 A9 and U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// For example, U+1F600 minus 0x10000 is 0xF600, which gives D83D then DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

uint32_t AnsiCodePage() {
    // "1252x", an empty value or a page iconv cannot convert byte by byte gives 1252; the check
    // also builds and caches the page's table.
    if (auto setting = MachineSetting("codepage")) {
        uint32_t value = 0;
        const auto [end, ec] =
            std::from_chars(setting->data(), setting->data() + setting->size(), value);
        if (ec == std::errc() && end == setting->data() + setting->size() &&
            TableFor(value) != nullptr) {
            return value;
        }
    }
    return kDefaultCodePage;
}

std::string WideToAnsi(std::u16string_view text, bool* usedDefault) {
    const CodePageTable& table = AnsiTable();
    std::string out;
    out.reserve(text.size());
    bool replaced = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;  // a character outside the BMP is one unmappable character
            out.push_back('?');
            replaced = true;
            continue;
        }
        // A lone surrogate or any unit the page lacks becomes '?', and usedDefault reports whether
        // any such replacement happened.
        auto it = table.toAnsi.find(c);
        if (it == table.toAnsi.end()) {
            out.push_back('?');
            replaced = true;
        } else {
            out.push_back(it->second);
        }
    }
    if (usedDefault != nullptr) {
        *usedDefault = replaced;
    }
    return out;
}

std::u16string AnsiToWide(std::string_view text) {
    const CodePageTable& table = AnsiTable();
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        const char16_t w = table.toWide[uint8_t(c)];
        out.push_back(w == kUnmapped ? u'?' : w);
    }
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // D83D DE00 combines to U+1F600, written as F0 9F 98 80, and an unpaired surrogate is
        // written as U+FFFD (EF BF BD).
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            cp = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = uint8_t(text[i]);
        size_t extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // The lead byte fixes how many continuation bytes follow and the smallest code point that
        // length may encode. A stray continuation byte, or a lead of F8 or above, becomes one
        // U+FFFD.
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            AppendUtf16(out, 0xFFFD);
            ++i;
            continue;
        }
        size_t taken = 1;
        bool valid = true;
        for (; taken <= extra; ++taken) {
            if (i + taken >= text.size() || (uint8_t(text[i + taken]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (uint8_t(text[i + taken]) & 0x3F);
        }
        // Overlong forms, values above 0x10FFFF and surrogate code points each become one U+FFFD.
        // E0 80 80 decodes to 0, below 0x800, so all three bytes are consumed together.
        if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendUtf16(out, 0xFFFD);
            // When a continuation byte is missing, only the bytes before it are consumed, and it
            // is read again as a new lead: C3 41 gives U+FFFD then 'A'.
            i += valid ? taken : std::max<size_t>(taken, 1);
            continue;
        }
        AppendUtf16(out, cp);
        i += taken;
    }
    return out;
}

// Counts UTF-16 units up to the terminating zero, which must be present.
size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

char16_t WideToLower(char16_t c) {
    // ASCII is mapped without the locale, and a surrogate, being half a character, is left
    // unchanged.
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    // The C library's wide-character tables of a UTF-8 locale hold the simple case mapping; the
    // locale object is made once and never changes the process's own locale.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8 == locale_t(nullptr)) return c;
    const wint_t lower = ::towlower_l(wint_t(c), utf8);
    // If the locale could not be made, or the lower case lies outside the BMP, the unit comes back
    // unchanged.
    return lower <= 0xFFFF ? char16_t(lower) : c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Lengths must match and units are compared one by one, so "ß" never equals "SS" and
        // surrogates must match exactly.
        if (a[i] != b[i] && WideToLower(a[i]) != WideToLower(b[i])) return false;
    }
    return true;
}

}  // namespace tarvos::platform
