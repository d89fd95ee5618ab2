#pragma once
// What an XWnd holds: the window it runs, or the page of another window it is attached to.

#include <QPointer>
#include <QString>

#include "frame_window.h"
#include "uiframe/xwnd.h"

struct XWnd::State {
    QPointer<uiframe::FrameWindow> window;  // the window this object runs
    QPointer<uiframe::FrameWindow> host;    // the window whose page this object is attached to
    QString page;                           // that page's control name
    CEventSink* sink = nullptr;
    bool sinkSet = false;

    // The receiver of this object's events.
    CEventSink* Sink(XWnd* self) const { return sinkSet ? sink : dynamic_cast<CEventSink*>(self); }
};
