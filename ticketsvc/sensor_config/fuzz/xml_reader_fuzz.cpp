// Feeds arbitrary bytes to the configuration XML reader and walks what it builds the way the
// key/value list does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sensor_config/xml_reader.h"

using namespace tarvos::ticketsvc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const XmlNode document = ParseXml(input);
        if (const XmlNode* text = document.FindPath("xml/TEXT")) {
            for (const XmlNode& entry : text->children) {
                if (entry.kind != XmlNodeKind::kElement) continue;
                volatile bool both = entry.AttributeValue("keyname").has_value() &&
                                     entry.AttributeValue("value").has_value();
                (void)both;
            }
        }
    } catch (const XmlSyntaxError&) {
    }
    return 0;
}
