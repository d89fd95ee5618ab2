#pragma once
// A window built from a frame of the layout, or a page attached to a frame hosted inside a running
// window. Its controls are addressed by name; operations on a missing control do nothing and
// answer false (or an empty value). Every operation may be called from any thread: calls from
// another thread run on the UI thread while the caller waits.
//
// A window class derives from XWnd and CEventSink; the window's events go to its own CEventSink
// (or the one given with SetEventSink). Events of controls inside an attached page go to the page's
// sink.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uiframe/event_sink.h"
#include "uiframe/export.h"
#include "uiframe/win_constants.h"

struct XRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

namespace uiframe {
class FrameWindow;
}

class UIFRAME_API XWnd {
public:
    XWnd();
    virtual ~XWnd();
    XWnd(const XWnd&) = delete;
    XWnd& operator=(const XWnd&) = delete;

    // Builds the frame and runs it modally until EndDialog; answers the end value. The parent is
    // the owner (null for none), title null or empty gives the frame's title key's text or else
    // the product name, rect null centres the frame's own size on the owner or the screen.
    // Answers -1 when the frame is unknown, there is no UI application, or the window refused its
    // creation (a window that calls EndDialog while being created answers that value instead).
    long DoModal(std::u16string_view frame, XWnd* parent, const char16_t* title, const XRect* rect,
                 uint32_t style, uint32_t exStyle = 0);
    // The same with the owner given by its handle (0 for none).
    long DoModal2(std::u16string_view frame, long owner, const char16_t* title, const XRect* rect,
                  uint32_t style, uint32_t exStyle = 0);
    // Builds the frame without a modal run: with WS_CHILD inside the parent at rect, otherwise a
    // top-level window. Shown when the style has WS_VISIBLE, else when Show asks. False on failure.
    bool Create(std::u16string_view frame, XWnd* parent, const char16_t* title, const XRect* rect,
                uint32_t style, uint32_t exStyle = 0);
    // Ends a modal run with the value (or destroys a window made by Create).
    void EndDialog(long value);
    // Asks the window to close as its close button does (a close request with kCloseByProgram).
    void Close();
    void DestroyWindow();

    // Attaches this object to the page (a page control's name, or the name of the frame it hosts)
    // of a running window: its controls become this object's, their events go to this object's
    // sink. False when the host has no such page.
    bool Attach(XWnd& host, std::u16string_view page);
    void Detach();
    // Sends the events of a page's controls to another sink (null: back to the window's).
    bool SetPageEventSink(std::u16string_view page, CEventSink* sink);
    // The receiver of this window's events; by default the object itself when it is a CEventSink.
    void SetEventSink(CEventSink* sink);

    bool IsWindow() const;
    long GetHandle() const;
    std::u16string FrameName() const;

    // The window itself.
    bool Show(int command);  // SW_SHOW / SW_HIDE
    bool IsVisible() const;
    void SetTitle(std::u16string_view title);
    std::u16string GetTitle() const;
    bool SetIcon(std::u16string_view iconPath);  // Windows path; false when it holds no image
    // Raises and activates the window (topmost for a moment, as the front ends ask).
    void BringToFront();
    bool MoveWindow(const XRect& rect);
    XRect GetWindowRect() const;
    bool SetTimer(uint32_t id, uint32_t milliseconds);
    bool KillTimer(uint32_t id);
    // A session change of the owner program's session (WTS_ code, session id): calls
    // OnSessionChange, whose base delivers WM_WTSSESSION_CHANGE to the sink.
    void NotifySessionChange(int code, int sessionId = 0);
    virtual void OnSessionChange(int code, int sessionId);

    // Controls.
    bool HasControl(std::u16string_view control) const;
    int ControlId(std::u16string_view control) const;
    bool SetText(std::u16string_view control, std::u16string_view text);
    std::u16string GetText(std::u16string_view control) const;
    bool SetLimitText(std::u16string_view control, int characters);
    bool ShowControl(std::u16string_view control, bool show);
    bool IsControlVisible(std::u16string_view control) const;
    bool EnableControl(std::u16string_view control, bool enable);
    bool IsControlEnabled(std::u16string_view control) const;
    bool SetFocus(std::u16string_view control);
    bool AddStyle(std::u16string_view control, uint32_t bits);      // ES_NUMBER, ES_PASSWORD
    bool AddTextStyle(std::u16string_view control, uint32_t bits);  // DT_ bits
    bool AddExStyle(std::u16string_view control, uint32_t bits);    // kept, no visible effect
    uint32_t GetTextStyle(std::u16string_view control) const;
    bool AddCursorCtrl(std::u16string_view control);          // the hand cursor over the control
    XRect GetControlRect(std::u16string_view control) const;  // in the window's client area
    bool MoveControl(std::u16string_view control, const XRect& rect);
    // Delivers an event to the control's sink as if the control raised it (e.g. kEventClick).
    long DeliverEvent(std::u16string_view control, uint32_t event, int64_t param1 = 0,
                      int64_t param2 = 0);

    // Combo boxes (index -1: none).
    int ComboAddString(std::u16string_view control, std::u16string_view text);
    bool ComboResetContent(std::u16string_view control);
    bool ComboSetCurSel(std::u16string_view control, int index);
    int ComboGetCurSel(std::u16string_view control) const;
    int ComboGetCount(std::u16string_view control) const;
    std::u16string ComboGetText(std::u16string_view control, int index) const;

    // Lists: rows of cells, one per column.
    int ListAddRow(std::u16string_view control, const std::vector<std::u16string>& cells);
    bool ListDeleteAll(std::u16string_view control);
    int ListGetCount(std::u16string_view control) const;
    int ListGetSelection(std::u16string_view control) const;
    bool ListSetSelection(std::u16string_view control, int row);
    std::u16string ListGetCell(std::u16string_view control, int row, int column) const;

    // Sliders and progress bars.
    bool SetRange(std::u16string_view control, int minimum, int maximum);
    bool SetPos(std::u16string_view control, int value);
    int GetPos(std::u16string_view control) const;

    // Check boxes and radio buttons.
    bool SetCheck(std::u16string_view control, bool checked);
    bool GetCheck(std::u16string_view control) const;

    // Pictures (Windows path of an image file; an .svg file is drawn in the palette's text colour).
    bool SetImage(std::u16string_view control, std::u16string_view imagePath);

private:
    friend class uiframe::FrameWindow;
    struct State;

    long RunModal(std::u16string_view frame, void* parentWidget, const char16_t* title,
                  const XRect* rect, uint32_t style);
    // Runs work on the UI thread with the named control (of this window, or of the page this
    // object is attached to); fallback when there is none.
    template <typename Result, typename Work>
    Result WithControl(std::u16string_view control, Result fallback, Work work) const;
    // Runs work on the UI thread with this window (or attached page) as a widget.
    template <typename Result, typename Work>
    Result WithWindow(Result fallback, Work work) const;

    std::unique_ptr<State> state_;
};
