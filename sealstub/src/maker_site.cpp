/*
 * Reads the machine setting "maker-site" and keeps it only when it is an http or https address of
 * printable ASCII, else kDefaultMakerSite.
 */
#include "maker_site.h"

#include <algorithm>

#include "platform/machine_root.h"

namespace tarvos::sealstub {
namespace {

bool IsWebAddress(const std::string& text) {
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return printable && (text.starts_with("https://") || text.starts_with("http://"));
}

}  // namespace

std::string MakerSite() {
    const auto setting = platform::MachineSetting("maker-site");
    return setting && IsWebAddress(*setting) ? *setting : std::string(kDefaultMakerSite);
}

}  // namespace tarvos::sealstub
