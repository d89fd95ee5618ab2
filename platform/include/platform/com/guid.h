#pragma once
// GUIDs (class, interface, application and type library identifiers) and their registry form
// "{B143F684-2FC4-401E-A1A6-746D2AD4F3C9}". Hex digits are read in either case, so two spellings
// of one GUID parse to equal values; formatting writes upper case.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvos::platform::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    constexpr bool IsNull() const { return *this == Guid{}; }
};

namespace guid_detail {

template <typename Char>
constexpr int HexDigit(Char c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// Reads `digits` hex digits at `at`; false when one is not a hex digit.
template <typename Char>
constexpr bool ReadHex(std::basic_string_view<Char> text, size_t at, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0) return false;
        out = (out << 4) | uint64_t(d);
    }
    return true;
}

template <typename Char>
constexpr std::optional<Guid> Parse(std::basic_string_view<Char> text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    Guid guid;
    uint64_t value = 0;
    if (!ReadHex(text, 1, 8, value)) return std::nullopt;
    guid.data1 = uint32_t(value);
    if (!ReadHex(text, 10, 4, value)) return std::nullopt;
    guid.data2 = uint16_t(value);
    if (!ReadHex(text, 15, 4, value)) return std::nullopt;
    guid.data3 = uint16_t(value);
    constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, value)) return std::nullopt;
        guid.data4[i] = uint8_t(value);
    }
    return guid;
}

}  // namespace guid_detail

// nullopt unless the text is exactly the braced registry form.
constexpr std::optional<Guid> ParseGuid(std::string_view text) {
    return guid_detail::Parse(text);
}
constexpr std::optional<Guid> ParseGuid(std::u16string_view text) {
    return guid_detail::Parse(text);
}

// A GUID written in the code: MakeGuid("{...}"); a malformed literal does not compile when the
// result is constexpr, and throws std::invalid_argument otherwise.
constexpr Guid MakeGuid(std::string_view text) {
    const auto guid = ParseGuid(text);
    if (!guid) throw std::invalid_argument("malformed GUID literal");
    return *guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::u16string FormatGuid(const Guid& guid);
std::string FormatGuidUtf8(const Guid& guid);

// Whether two registry spellings name the same GUID (false when either is malformed).
bool SameGuidText(std::u16string_view a, std::u16string_view b);

inline constexpr Guid IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

}  // namespace tarvos::platform::com

template <>
struct std::hash<tarvos::platform::com::Guid> {
    size_t operator()(const tarvos::platform::com::Guid& g) const noexcept {
        uint64_t tail = 0;
        for (uint8_t b : g.data4)
            tail = (tail << 8) | b;
        const uint64_t head = (uint64_t(g.data1) << 32) | (uint64_t(g.data2) << 16) | g.data3;
        return std::hash<uint64_t>{}(head ^ (tail * 0x9E3779B97F4A7C15ull));
    }
};
