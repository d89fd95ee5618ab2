/*
 * Formats GUIDs as braced upper-case hex text and compares GUID strings by their parsed values.
 */
#include <cstdio>

#include "platform/com/guid.h"
#include "platform/text.h"

namespace tarvos::platform::com {

std::string FormatGuidUtf8(const Guid& g) {
    // 38 characters of braced GUID text plus the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1],
                  g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::u16string FormatGuid(const Guid& guid) {
    return Utf8ToWide(FormatGuidUtf8(guid));
}

bool SameGuidText(std::u16string_view a, std::u16string_view b) {
    const auto first = ParseGuid(a);
    const auto second = ParseGuid(b);
    // Compares parsed values rather than text; false when either side fails to parse.
    return first && second && *first == *second;
}

}  // namespace tarvos::platform::com
