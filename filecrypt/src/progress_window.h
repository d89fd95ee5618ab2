#pragma once
// The modal progress window ("Progress_WithCancel") of one engine run. The engine runs on a thread
// of its own once the window is up; its progress reports move the slider and the texts, and a
// cancel (the Cancel button, Escape, the close button) is answered to the engine's next report.
// The window stays until the engine has stopped, so no file is left while it is being converted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

namespace tarvos::filecrypt {

class ProgressWindow : public XWnd, public CEventSink {
public:
    ProgressWindow(std::u16string title, std::u16string icon);

    // The engine's progress callback; the context is the window object. 1 asks the engine to stop.
    static int32_t OnProgress(void* context, const char16_t* text, int32_t percent);

    // Shows the window, runs the job (the engine's DoCryption) on a thread of its own once the
    // window is up, and closes the window when the job has returned. Answers 0 when the job
    // answered 0 (every file converted), 1 when it did not or the window could not be shown.
    int Run(const std::function<int32_t()>& job);

    bool CancelRequested() const { return cancel_; }

private:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override {}
    void OnEsc() override { RequestCancel(); }
    void RequestCancel();
    void Report(const char16_t* text, int32_t percent);

    std::u16string title_;
    std::u16string icon_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> ready_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool windowGone_ = false;
};

}  // namespace tarvos::filecrypt
