/*
 * Reads the tray's key/text configuration, loaded through CMuiImpl, into a TrayConfig and answers
 * questions about its menu items. ReadTrayConfig looks up numbered keys built by Numbered through
 * Reader, which turns an absent key into empty text. Each list of plug-ins ("P") or items ("I")
 * runs from number 1 up to the first number whose deciding key is empty, and entries keep file
 * order. The helpers after it pick the items a menu shows and decide an item's title and start
 * parameters from its type.
 */
#include "tray_config.h"

#include <charconv>

#include "platform/text.h"
#include "produtil/mui_impl.h"

namespace tarvos::trayagent {
namespace {

class Reader {
public:
    explicit Reader(const CMuiImpl& file) : file_(file) {}

    std::u16string Wide(const std::u16string& key) const {
        const char16_t* text = file_.GetLangStrByKey(key);
        // An absent key and an empty value both come back empty, and the loops in ReadTrayConfig
        // rely on this to find the end of each list.
        return text == nullptr ? std::u16string() : std::u16string(text);
    }
    std::string Ansi(const std::u16string& key) const { return platform::WideToAnsi(Wide(key)); }

private:
    // Held by reference, so the Reader must not outlive the CMuiImpl it was built over; in
    // ReadTrayConfig both are locals of the same call.
    const CMuiImpl& file_;
};

// A decimal number as the configuration writes it; `fallback` when the text is not one.
template <typename Number>
Number ParseNumber(const std::u16string& text, Number fallback) {
    const std::string narrow = platform::WideToUtf8(text);
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // Only leading spaces are skipped; std::from_chars takes no other whitespace and no '+', so
    // "+5" gives the fallback.
    while (first != last && *first == ' ')
        ++first;
    Number value{};
    const auto [end, error] = std::from_chars(first, last, value);
    // Trailing text after the digits is ignored: "301abc" gives 301. Text without digits, a '-'
    // for an unsigned Number, or a value out of range gives `fallback`.
    if (error != std::errc() || end == first) return fallback;
    return value;
}

// Builds lookup keys such as Numbered(u'P', 3, u"Name") == u"P3Name".
std::u16string Numbered(char16_t prefix, int number, std::u16string_view field) {
    return std::u16string(1, prefix) + platform::Utf8ToWide(std::to_string(number)) +
           std::u16string(field);
}

}  // namespace

std::optional<TrayConfig> ReadTrayConfig(std::u16string_view path) {
    CMuiImpl file;
    if (!file.ResetLangFile(path)) return std::nullopt;
    const Reader read(file);
    TrayConfig config;
    // A missing or unreadable Delay means no delay.
    config.delayMs = ParseNumber<uint32_t>(read.Wide(u"Delay"), 0);

    // Numbering starts at 1 and stops at the first gap: with P1, P2 and P4 present, P4 is never
    // read.
    for (int number = 1;; ++number) {
        PluginEntry plugin;
        plugin.name = read.Wide(Numbered(u'P', number, u"Name"));
        // Only the name decides whether a plug-in exists; its other fields may each be empty.
        if (plugin.name.empty()) break;
        plugin.module = read.Wide(Numbered(u'P', number, u"Module"));
        plugin.initProc = read.Ansi(Numbered(u'P', number, u"InitProc"));
        plugin.uninitProc = read.Ansi(Numbered(u'P', number, u"UninitProc"));
        plugin.notifyProc = read.Ansi(Numbered(u'P', number, u"NotifyProc"));
        config.plugins.push_back(std::move(plugin));
    }

    for (int number = 1;; ++number) {
        const std::u16string type = read.Wide(Numbered(u'I', number, u"Type"));
        // Type decides whether an item exists, so an item with a non-numeric Type is still kept,
        // with type 0.
        if (type.empty()) break;
        MenuItem item;
        item.type = ParseNumber<int>(type, 0);
        item.name = read.Wide(Numbered(u'I', number, u"Name"));
        item.module = read.Wide(Numbered(u'I', number, u"Module"));
        item.param = read.Wide(Numbered(u'I', number, u"Param"));
        item.titleKey = read.Wide(Numbered(u'I', number, u"TitleKey"));
        item.titleProc = read.Ansi(Numbered(u'I', number, u"TitleProc"));
        item.doProc = read.Ansi(Numbered(u'I', number, u"DoProc"));
        // A missing SubMenu key reads as empty, which is not "0", so such an item counts as a
        // sub-menu item and is hidden.
        item.subMenu = read.Wide(Numbered(u'I', number, u"SubMenu")) != u"0";
        item.subMenuItemCountProc = read.Ansi(Numbered(u'I', number, u"SubMenuItemCountProc"));
        item.subMenuItemTextProc = read.Ansi(Numbered(u'I', number, u"SubMenuItemTextProc"));
        item.subMenuItemProc = read.Ansi(Numbered(u'I', number, u"SubMenuItemProc"));
        item.subMenuItemCheck = read.Ansi(Numbered(u'I', number, u"SubMenuItemCheck"));
        config.items.push_back(std::move(item));
    }
    return config;
}

// Returns copies in file order, so a shown item's index is its position here and not in
// config.items.
std::vector<MenuItem> ShownItems(const TrayConfig& config) {
    std::vector<MenuItem> shown;
    for (const MenuItem& item : config.items) {
        if (!item.subMenu) shown.push_back(item);
    }
    return shown;
}

bool IsStartingType(int type) {
    return type == kItemStart || type == kItemStartOpen || type == kItemStartFile;
}

bool HasTitle(const MenuItem& item) {
    // A type-7 item without TitleKey or TitleProc has no title of its own.
    return IsStartingType(item.type) || !item.titleKey.empty() || !item.titleProc.empty();
}

std::u16string_view StartParameters(int type) {
    // The returned text begins with a space, so it can be appended straight after the module.
    if (type == kItemStartOpen) return u" -o";
    if (type == kItemStartFile) return u" -f";
    return u"";
}

}  // namespace tarvos::trayagent
