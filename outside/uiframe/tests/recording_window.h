/*
 * A test window that also serves as a CEventSink. It appends every event to events in arrival
 * order and lets a test answer through onEvent; otherwise CEventSink's default answer is returned.
 * Enter and Esc are counted and also passed to optional callbacks, and Of filters the recorded
 * log.
 */
#pragma once
// A window whose sink records every event and lets a test decide the answers.

#include <functional>
#include <string>
#include <vector>

#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

namespace uiframe::test {

struct RecordedEvent {
    std::u16string control;
    uint32_t code = 0;
    int64_t param1 = 0, param2 = 0;
};

class RecordingWindow : public XWnd, public CEventSink {
public:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override {
        // The event is recorded before onEvent runs, so the callback sees it at events.back().
        events.push_back({std::u16string(control), event, param1, param2});
        // When set, onEvent's answer replaces the default sink's.
        if (onEvent) return onEvent(events.back());
        return CEventSink::OnXWndEvent(control, event, param1, param2);
    }
    void OnEnter() override {
        ++enters;
        if (onEnter) onEnter();
    }
    void OnEsc() override {
        ++escapes;
        if (onEsc) onEsc();
    }

    // Events of one code (and control, when given).
    std::vector<RecordedEvent> Of(uint32_t code, std::u16string_view control = {}) const {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& event : events) {
            if (event.code == code && (control.empty() || event.control == control)) {
                found.push_back(event);
            }
        }
        return found;
    }

    std::vector<RecordedEvent> events;
    int enters = 0, escapes = 0;
    std::function<long(const RecordedEvent&)> onEvent;
    std::function<void()> onEnter, onEsc;
};

}  // namespace uiframe::test
