#include "web_request.h"

#include <uuid/uuid.h>

#include <cstdio>

#include "platform/text.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

constexpr uint32_t kIdentifierChars = 260;
constexpr uint32_t kSettingBytes = 260;

std::u16string NewIdentifier() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    // The registry form is "{...}"; the identifier is what lies between the braces.
    return Ascii(text);
}

// The product information the address carries. The installed product records its OEM identifier
// (item 48) and version (item 8) in the settings; an installation without them reports OEM 0 and
// an empty version rather than no address at all.
std::u16string OemIdentifier() {
    try {
        return Ascii(std::to_string(LongValue(ReadItemText(item::kOemId, kSettingBytes))));
    } catch (...) {
        return u"0";
    }
}

std::u16string ProductVersion() {
    try {
        return ReadItemText(item::kProductVersion, kSettingBytes);
    } catch (...) {
        return {};
    }
}

}  // namespace

std::u16string MachineIdentifier() {
    std::u16string identifier;
    try {
        identifier = platform::AnsiToWide(ReadItemAnsiText(item::kTarvosGuid, kIdentifierChars));
    } catch (...) {
    }
    if (!identifier.empty()) return identifier;
    identifier = NewIdentifier();
    try {
        WriteItem(item::kTarvosGuid, identifier);
    } catch (...) {
        // The request still goes out; the next one tries to keep an identifier again.
    }
    return identifier;
}

std::u16string ComposeRequestUrl(const WebRequest& request) {
    const std::u16string machine = MachineIdentifier();
    const std::u16string server = ReadItemText(item::kWebServerUrl, kSettingBytes);
    const std::u16string product = ReadItemText(item::kProductId, kSettingBytes);
    const std::u16string locale = ReadItemText(item::kLocaleId, kSettingBytes);
    char event[16];
    std::snprintf(event, sizeof event, "%.4d", int(request.event));
    return server + u"?e=" + Ascii(event) + u"&oid=" + OemIdentifier() + u"&pid=" + product +
           u"&pv=" + ProductVersion() + u"&sl=" + locale + u"&rs=" + request.result + u"&cid=" +
           request.client + u"&mh=" + machine;
}

}  // namespace tarvos::hostenv
