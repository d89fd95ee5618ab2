// AboutPane's exports: no exception leaves them.

#include <algorithm>
#include <string>

#include "aboutpane/aboutpane.h"
#include "platform/export_guard.h"
#include "produtil/feature_info.h"
#include "produtil/product_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace {

constexpr int kSupportPage = 102;
constexpr int kWhatsNewPage = 702;

// Runs the body and returns its result, or failure when GuardStatus takes over instead. Both
// fallback statuses are set to failure, so callers can't tell the fallback cases apart.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
    return tarvos::platform::GuardStatus(
        tarvos::platform::FallbackStatuses<Result>{failure, failure}, std::forward<Body>(body));
}

// LandPage's answer is dropped, so the void exports give no sign of whether a page opened.
void OpenPage(int page) {
    Guarded(false, [page] { return CFeatureInfo().LandPage(page); });
}

}  // namespace

void About_Show(void) {
    Guarded(0, [] {
        const CProductUiSession session(u"About");
        // Without a ready UI session the window is never built and the call just returns.
        if (!session.Ready()) return 0;
        const std::u16string title = ProductUtility::GetName(ProductUtility::kProductName, false);
        // The view lives on this frame, so it stays alive for the whole modal loop run by DoModal.
        CAboutMainView view;
        view.DoModal(u"About", nullptr, title.c_str(), nullptr, 0x00CA0000);
        return 0;
    });
}

bool OpenHelp(void) {
    return Guarded(false, [] { return ProductUtility::OpenHelp(u"Overview"); });
}

void OnlineSupport(void) {
    OpenPage(kSupportPage);
}

void WhatIsNew_Console(void) {
    OpenPage(kWhatsNewPage);
}

int32_t WhatIsNew_TSR(void) {
    OpenPage(kWhatsNewPage);
    return 0;
}

void LiveUpdate(void) {
    Guarded(false, [] { return CFeatureInfo().LiveUpdate(u"Vinterra"); });
}

int32_t WhatIsNew_TSR_Title(char16_t* buffer, int32_t size) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        if (buffer == nullptr || size <= 0 || XApp::GetInstance() == nullptr) return 0;
        const char16_t* text = CAgent::GetLangStrByKey(u"what_is_new");
        if (text == nullptr || *text == 0) return 0;
        const std::u16string_view title(text);
        // size - 1 leaves room for the terminator. For example, with size 5 and a 12-character
        // title, 4 characters are copied and buffer[4] becomes 0.
        const size_t copied = std::min(title.size(), size_t(size) - 1);
        std::copy_n(title.begin(), copied, buffer);
        buffer[copied] = 0;
        return int32_t(copied);
    });
}
