#include <algorithm>
#include <string>

#include "aboutpane/aboutpane.h"
#include "platform/registry.h"
#include "produtil/feature_info.h"
#include "produtil/product_utility.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace {

constexpr char16_t kVersion[] = u"Version_Status";
constexpr char16_t kWebsite[] = u"Website";
constexpr char16_t kProduct[] = u"About_Product";
constexpr char16_t kCopyright[] = u"About_Copyright";
// Longest version text kept. For example, a 300-character version comes back as its first 259
// characters.
constexpr size_t kMaxVersionChars = 259;
constexpr int kWebsitePage = 101;

// The copyright as the product's settings give it, else the language's text.
std::u16string CopyrightText() {
    // A setting that is missing or empty falls through to the language text, so an empty value
    // never blanks the label.
    if (auto text =
            tarvos::platform::registry::QueryRootString(u"Software\\Qarnco Tarvos", u"Copyright");
        text && !text->empty()) {
        return *text;
    }
    return CAgent::LangText(u"About_Copyright");
}

}  // namespace

CAboutMainView::CAboutMainView() = default;
CAboutMainView::~CAboutMainView() = default;

std::u16string CAboutMainView::VersionText(std::u16string_view productVersion) {
    std::u16string text =
        productVersion.empty() ? u"4.0.14.19 ID1213" : std::u16string(productVersion);
    if (text.size() > kMaxVersionChars) text.resize(kMaxVersionChars);
    return text;
}

long CAboutMainView::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                 int64_t param2) {
    // Lifecycle events arrive with an empty control name. Clicks are matched by control name, and
    // anything not handled here goes to the base sink.
    if (control.empty() && event == uiframe::kEventCreate) return OnCreate();
    if (control.empty() && event == uiframe::kEventDestroy) {
        OnDestroy();
        return 0;
    }
    if (event == uiframe::kEventClick) {
        if (control == u"btn_Ok") {
            OnOKClick();
            return 0;
        }
        if (control == kWebsite) {
            OnWebsite();
            return 0;
        }
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void CAboutMainView::OnEnter() {
    OnOKClick();
}
void CAboutMainView::OnEsc() {
    OnOKClick();
}
void CAboutMainView::OnOKClick() {
    // Enter and Esc also come here, so every way of leaving gives the caller 0.
    EndDialog(0);
}

long CAboutMainView::OnCreate() {
    SetIcon(ProductUtility::GetPath(8, u"Application.ico"));
    SetText(kProduct, ProductUtility::GetName(ProductUtility::kProductName, false));
    SetText(kVersion, VersionText(ProductUtility::GetVersion()));
    SetText(kCopyright, CopyrightText());
    AddCursorCtrl(kWebsite);
    return 0;
}

void CAboutMainView::OnDestroy() {}

void CAboutMainView::OnWebsite() {
    CFeatureInfo().LandPage(kWebsitePage);
}
