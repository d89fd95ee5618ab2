/*
 * Default event sink that allows close requests (returns 1) and ignores every other event.
 */
#include "uiframe/event_sink.h"

#include "uiframe/events.h"

long CEventSink::OnXWndEvent(std::u16string_view, uint32_t event, int64_t, int64_t) {
    return event == uiframe::kEventCloseRequest ? 1 : 0;
}

void CEventSink::OnEnter() {}

void CEventSink::OnEsc() {}
