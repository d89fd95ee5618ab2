/*
 * Picks the web address for a numbered page or for the update page and opens it with the desktop
 * handler. A page number must be in the built-in table. A machine setting named LandPage plus the
 * number may replace the page's address, and LiveUpdatePage may replace the update address, but
 * only with an http or https address that has no spaces or control characters. The update address
 * gets the family name, checked to be a plain word, as a query parameter.
 */
#include "produtil/feature_info.h"

#include <algorithm>

#include "desktop/desktop_open.h"
#include "platform/text.h"
#include "settings/suite_settings.h"

namespace {

// The built-in address for each known page number; any other number is refused.
struct BuiltInPage {
    int page;
    const char* address;
};

constexpr BuiltInPage kBuiltInPages[] = {
    {101, "https://www.qarnco.com/tarvos/"},
    {102, "https://www.qarnco.com/tarvos/support/"},
    {702, "https://www.qarnco.com/tarvos/whatsnew/"},
};
constexpr char kBuiltInUpdatePage[] = "https://www.qarnco.com/update/";

// A configured address is used only when it is a web address without spaces or control
// characters: it goes to the browser and must never name a program or a local file.
std::optional<std::string> ConfiguredWebAddress(std::u16string_view valueName) {
    const auto value = produtil::MachineString(valueName);
    if (!value) return std::nullopt;
    const std::string address = tarvos::platform::WideToUtf8(*value);
    const bool web = address.starts_with("https://") || address.starts_with("http://");
    const bool clean = std::none_of(address.begin(), address.end(), [](char c) {
        // Every byte up to 0x20 (the space and controls), and 0x7F, is refused; UTF-8 bytes above
        // 0x7F pass.
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (!web || !clean) return std::nullopt;
    return address;
}

}  // namespace

std::optional<std::string> CFeatureInfo::PageAddress(int page) {
    // For example, page 102 reads the setting LandPage102 and falls back to the built-in address
    // when that is unset or refused; page 103 gives nothing.
    const auto builtIn =
        std::find_if(std::begin(kBuiltInPages), std::end(kBuiltInPages),
                     [page](const BuiltInPage& entry) { return entry.page == page; });
    if (builtIn == std::end(kBuiltInPages)) return std::nullopt;
    const std::u16string valueName =
        u"LandPage" + tarvos::platform::Utf8ToWide(std::to_string(page));
    return ConfiguredWebAddress(valueName).value_or(builtIn->address);
}

std::optional<std::string> CFeatureInfo::UpdateAddress(std::u16string_view family) {
    // Letters and digits only, 1 to 64 units, so the family needs nothing beyond encoding.
    const bool word =
        !family.empty() && family.size() <= 64 &&
        std::all_of(family.begin(), family.end(), [](char16_t c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        });
    if (!word) return std::nullopt;
    std::string address = ConfiguredWebAddress(u"LiveUpdatePage").value_or(kBuiltInUpdatePage);
    // An address that already has '?' holds a query, so the family is joined with '&'; one ending
    // in "?x=1" gets "&family=Pro".
    address += address.find('?') == std::string::npos ? "?family=" : "&family=";
    address += produtil::PercentEncode(tarvos::platform::WideToUtf8(family));
    return address;
}

bool CFeatureInfo::LandPage(int page) {
    const auto address = PageAddress(page);
    // False when there is no address or the handler cannot be started.
    return address && produtil::OpenWithDesktop(*address);
}

bool CFeatureInfo::LiveUpdate(std::u16string_view family) {
    const auto address = UpdateAddress(family);
    return address && produtil::OpenWithDesktop(*address);
}
