/*
 * Opens the product's help or tutorial document from the product folder with the desktop handler,
 * passing a checked topic as the address fragment. Each call returns false when the topic is not a
 * plain word, the document is missing, or the handler cannot be started.
 */
#include <algorithm>

#include "desktop/desktop_open.h"
#include "paths/product_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace {

// Letters, digits, '_' and '-' only, 1 to 64 units.
bool IsTopicWord(std::u16string_view topic) {
    return !topic.empty() && topic.size() <= 64 &&
           std::all_of(topic.begin(), topic.end(), [](char16_t c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                      (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
           });
}

bool OpenProductDocument(std::u16string_view relativePath, std::u16string_view topic) {
    // The relative path is appended with no separator added between the two parts.
    const std::u16string document = produtil::ProductFolder() + std::u16string(relativePath);
    if (!produtil::PathExists(document)) return false;
    // A failure to convert the path or build the address gives false instead of raising.
    try {
        return produtil::OpenWithDesktop(produtil::FileAddress(
            tarvos::platform::ToHostPath(document), tarvos::platform::WideToUtf8(topic)));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool ProductUtility::OpenHelp(std::u16string_view topic) {
    if (!IsTopicWord(topic)) return false;
    return OpenProductDocument(u"help\\Tarvos.html", topic);
}

// No fragment is given, so the tutorial opens at its start.
bool ProductUtility::OpenFlash() {
    return OpenProductDocument(u"help\\Tutorial.html", {});
}
