#include "usage_tracking.h"

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/window_messages.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

constexpr uint32_t kPmmActiveChars = 250;

// Posts a registered message to the top-level window of that class and title in the session's
// window registry; false when there is no such window.
bool PostToTopLevelWindow(std::u16string_view className, std::u16string_view title,
                          std::u16string_view messageName, uint32_t wParam, uint32_t lParam) {
    try {
        return platform::PostToTopLevelWindow(className, title,
                                              platform::RegisterWindowMessage(messageName), wParam,
                                              int64_t(lParam));
    } catch (const platform::SystemError&) {
        return false;
    }
}

}  // namespace

std::optional<uint32_t> TrackingValueOf(std::u16string_view item) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = item.find(u'.', start);
        parts.push_back(item.substr(start, dot == std::u16string_view::npos ? dot : dot - start));
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    // Callers pass exactly four numbers; anything else is not an item and is not reported.
    if (parts.size() != 4) return std::nullopt;
    uint32_t value = 0;
    for (std::u16string_view part : parts) {
        const auto number = LeadingInteger(part);
        if (!number) return std::nullopt;
        value = (value << 8) | (uint32_t(*number) & 0xFF);
    }
    return value;
}

bool IsTrackingActive() {
    try {
        return LongValue(
                   platform::AnsiToWide(ReadItemAnsiText(item::kPmmActive, kPmmActiveChars))) != 0;
    } catch (...) {
        return false;
    }
}

void TrackClick(std::u16string_view item) {
    if (!IsTrackingActive()) return;
    const auto value = TrackingValueOf(item);
    if (!value) return;
    PostToTopLevelWindow(u"wlTrackUIWC", u"wlTrackUI", u"WL_TRACKUI", 0, *value);
}

}  // namespace tarvos::hostenv
