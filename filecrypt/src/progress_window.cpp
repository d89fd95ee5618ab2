#include "progress_window.h"

#include <thread>
#include <utility>

#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace tarvos::filecrypt {
namespace {

constexpr char16_t kFrame[] = u"Progress_WithCancel";
constexpr char16_t kSlider[] = u"PWC_Progressbar";
constexpr char16_t kPercent[] = u"percent";
constexpr char16_t kContent[] = u"Progress_WithCancel_Content";
constexpr char16_t kCancel[] = u"btn_Cancel";
// A caption and a system menu, as every window of the suite.
constexpr uint32_t kStyle = 0x00CA0000;
// The modal end value of a run the engine finished.
constexpr long kEngineDone = 1;

std::u16string PercentText(int32_t percent) {
    std::u16string text;
    for (const char c : std::to_string(percent))
        text += char16_t(c);
    return text + u"%";
}

}  // namespace

ProgressWindow::ProgressWindow(std::u16string title, std::u16string icon)
    : title_(std::move(title)), icon_(std::move(icon)) {}

int32_t ProgressWindow::OnProgress(void* context, const char16_t* text, int32_t percent) {
    auto* self = static_cast<ProgressWindow*>(context);
    if (self == nullptr) return 0;
    if (self->ready_) self->Report(text, percent);
    return self->cancel_ ? 1 : 0;
}

void ProgressWindow::Report(const char16_t* text, int32_t percent) {
    SetPos(kSlider, percent);
    if (percent < 0 || percent > 100) return;
    if (percent % 20 == 0 && text != nullptr && *text != 0 && !cancel_) SetText(kContent, text);
    SetText(kPercent, PercentText(percent));
}

int ProgressWindow::Run(const std::function<int32_t()>& job) {
    int32_t converted = 2;
    std::thread worker([&] {
        {
            std::unique_lock hold(lock_);
            changed_.wait(hold, [&] { return ready_ || windowGone_; });
            if (!ready_) return;
        }
        // Started from a file manager, the window must not come up behind it.
        BringToFront();
        converted = job();
        EndDialog(kEngineDone);
    });
    const long end = DoModal(kFrame, nullptr, title_.c_str(), nullptr, kStyle);
    {
        // A window that never came up, or went without the engine's say, stops the engine.
        std::lock_guard hold(lock_);
        windowGone_ = true;
        if (end != kEngineDone) cancel_ = true;
    }
    changed_.notify_all();
    worker.join();
    return end == kEngineDone && converted == 0 ? 0 : 1;
}

void ProgressWindow::RequestCancel() {
    if (cancel_.exchange(true)) return;
    // The engine stops at its next report, after the chunk it is writing; the window goes then.
    SetText(kContent, CAgent::LangText(u"Crypt_Cancelling"));
    EnableControl(kCancel, false);
}

long ProgressWindow::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                 int64_t param2) {
    if (event == uiframe::kEventCreate) {
        if (!icon_.empty()) SetIcon(icon_);
        SetText(kPercent, u"0%");
        SetText(kContent, u"");
        EnableControl(kSlider, false);
        SetRange(kSlider, 0, 100);
        SetPos(kSlider, 0);
        SetFocus(kCancel);
        {
            std::lock_guard hold(lock_);
            ready_ = true;
        }
        changed_.notify_all();
        return 0;
    }
    if (event == uiframe::kEventClick && control == kCancel) {
        RequestCancel();
        return 0;
    }
    if (event == uiframe::kEventCloseRequest) {
        // Closing is a cancel; the window itself goes once the engine has stopped.
        RequestCancel();
        return 0;
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

}  // namespace tarvos::filecrypt
