/*
 * Implements XWnd's window-handle style API on top of FrameWindow widgets built from the loaded
 * layout. Every public call moves to the GUI thread through RunOnGuiThread and works on State.
 * That state is either window, a FrameWindow this object made with DoModal, DoModal2 or Create, or
 * host plus page, set when Attach bound the object to a page of another XWnd's window. WithWindow
 * and WithControl choose whichever of these applies, run the given work, and return a fallback
 * when there is no window, page or control. Creation delivers kEventCreate before the window is
 * shown, and RunModal, a failed Create and DestroyWindow deliver kEventDestroy before the window
 * goes.
 */
#include "uiframe/xwnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>

#include "frame_window.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "uiframe/events.h"
#include "uiframe/gui_thread.h"
#include "uiframe/svg_icon.h"
#include "uiframe/window_handles.h"
#include "xwnd_state.h"

using uiframe::FrameWindow;

namespace {

// Builds a QString of exactly the view's length, so the text needs no terminating null.
QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The host file of a Windows path; empty when the path maps to none.
QString HostFile(std::u16string_view windowsPath) {
    // Any exception from the path mapping becomes the empty result that callers test for.
    try {
        return QString::fromStdString(tarvos::platform::ToHostPath(windowsPath).string());
    } catch (const std::exception&) {
        return {};
    }
}

// Turns width and height into right and bottom edges, e.g. a 100x50 rect at 10,20 becomes left 10,
// top 20, right 110, bottom 70.
XRect RectOf(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The reverse; an inverted rect is clamped to zero size instead of a negative one.
QRect QRectOf(const XRect& rect) {
    return QRect(rect.left, rect.top, std::max(0, rect.right - rect.left),
                 std::max(0, rect.bottom - rect.top));
}

// Starts from a dialog with only the chosen decorations; WS_CAPTION is two bits, so the title hint
// needs both of them, and the window is frameless only when neither bit is set.
Qt::WindowFlags FlagsOf(uint32_t style) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    if ((style & WS_CAPTION) == 0) flags |= Qt::FramelessWindowHint;
    return flags;
}

// Takes the first non-empty text of three: the caller's title, the frame title from the layout
// resolved through the loaded texts, and the product name.
QString TitleOf(const FrameWindow& window, const uiframe::LoadedFrames& frames,
                const char16_t* title) {
    if (title != nullptr && title[0] != u'\0') return QString::fromStdU16String(title);
    QString fromLayout = uiframe::ResolveText(frames, window.definition().title);
    if (!fromLayout.isEmpty()) return fromLayout;
    return QString::fromStdU16String(ProductUtility::GetName(ProductUtility::kProductName, false));
}

// Widgets need a QApplication, so with only a QCoreApplication, or no application at all, creation
// gives up.
bool HaveApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Deletes the window it holds when it goes, unless Qt deleted it before.
struct WindowHolder {
    // The QPointer becomes null when Qt deletes the window, so the destructor then deletes a null
    // pointer, which does nothing.
    QPointer<FrameWindow> window;
    ~WindowHolder() { delete window.data(); }
};

}  // namespace

// Runs work on the GUI thread against a control found by name, either in this object's own window
// or inside the attached page of the host window; with no window or no match, fallback is returned
// unchanged.
template <typename Result, typename Work>
Result XWnd::WithControl(std::u16string_view control, Result fallback, Work work) const {
    Result result = fallback;
    uiframe::RunOnGuiThread([&] {
        FrameWindow* window = state_->window ? state_->window.data() : state_->host.data();
        if (window == nullptr) return;
        // An empty page name searches the whole own window, while the page name limits the host
        // search to the attached page.
        QString page = state_->window ? QString() : state_->page;
        if (FrameWindow::Control* found = window->FindControl(Q(control), page)) {
            result = work(*window, *found);
        }
    });
    return result;
}

// Passes work the FrameWindow and the widget that stands for this object: the window itself when
// owned, or else the page's container in the host, so size, visibility and handle calls on an
// attached object act only on that page.
template <typename Result, typename Work>
Result XWnd::WithWindow(Result fallback, Work work) const {
    Result result = fallback;
    uiframe::RunOnGuiThread([&] {
        if (state_->window) {
            result = work(*state_->window, static_cast<QWidget&>(*state_->window));
        } else if (state_->host) {
            FrameWindow::Page* page = state_->host->FindPage(state_->page);
            if (page != nullptr && page->container) result = work(*state_->host, *page->container);
        }
    });
    return result;
}

XWnd::XWnd() : state_(std::make_unique<State>()) {}

// Detaches first so that no page still points at this object; an owned window is told to forget
// its owner and then deleted, and no kEventDestroy is delivered on this path.
XWnd::~XWnd() {
    Detach();
    uiframe::RunOnGuiThread([this] {
        if (state_->window) {
            state_->window->ForgetOwner();
            delete state_->window.data();
        }
    });
}

long XWnd::DoModal(std::u16string_view frame, XWnd* parent, const char16_t* title,
                   const XRect* rect, uint32_t style, uint32_t) {
    long result = -1;
    uiframe::RunOnGuiThread([&] {
        // Only a window the parent owns is used as the owner; a parent that is merely attached
        // gives none.
        QWidget* owner = parent != nullptr ? parent->state_->window.data() : nullptr;
        result = RunModal(frame, owner, title, rect, style);
    });
    return result;
}

long XWnd::DoModal2(std::u16string_view frame, long owner, const char16_t* title, const XRect* rect,
                    uint32_t style, uint32_t) {
    long result = -1;
    uiframe::RunOnGuiThread(
        [&] { result = RunModal(frame, uiframe::WindowOf(owner), title, rect, style); });
    return result;
}

long XWnd::RunModal(std::u16string_view frame, void* parentWidget, const char16_t* title,
                    const XRect* rect, uint32_t style) {
    // Returns -1 when there is no QApplication, when this object already has or hosts a window,
    // when no frames are loaded, or when the frame name is unknown.
    if (!HaveApplication() || state_->window || state_->host) return -1;
    auto frames = uiframe::CurrentFrames();
    if (!frames) return -1;
    auto definition = frames->layout.frames.find(Q(frame));
    if (definition == frames->layout.frames.end()) return -1;

    auto* parent = static_cast<QWidget*>(parentWidget);
    // The holder deletes the window on every return path, unless something deleted it during the
    // event loop.
    WindowHolder holder{new FrameWindow(this, frames, definition->second, parent)};
    FrameWindow* window = holder.window;
    state_->window = window;
    window->setWindowFlags(FlagsOf(style));
    window->setWindowTitle(TitleOf(*window, *frames, title));
    if (rect != nullptr) {
        window->setGeometry(QRectOf(*rect));
    } else if (parent == nullptr && QGuiApplication::primaryScreen() != nullptr) {
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // With no rect and no parent, the window is centred on the primary screen's available
        // area, e.g. a 400x300 window on a 1920x1040 area gets its top-left at 760,370.
        window->move(screen.center() - window->rect().center());
    }
    // Fixes the size at the geometry set so far, so the user cannot resize the window; MoveWindow
    // changes this fixed size.
    window->setFixedSize(window->size());

    // The create handler runs before exec; if it calls EndDialog, its value is returned and the
    // dialog is never run, and a non-zero result refuses the dialog with -1.
    long created = window->DeliverWindowEvent(uiframe::kEventCreate, 0, 0);
    long result = -1;
    if (window->endRequested()) {
        result = window->endValue();
    } else if (created == 0) {
        window->setModalRunning(true);
        window->exec();
        // Closing the dialog without EndDialog reports IDCANCEL.
        result = window->endRequested() ? window->endValue() : IDCANCEL;
    }
    // kEventDestroy is delivered only if the window still exists after the loop; state_->window is
    // cleared in every case before the holder deletes the window.
    if (holder.window) {
        holder.window->setModalRunning(false);
        holder.window->DeliverWindowEvent(uiframe::kEventDestroy, 0, 0);
    }
    state_->window = nullptr;
    return result;
}

// Modeless counterpart of RunModal: builds the window the same way, but leaves it alive and held
// through state_->window.
bool XWnd::Create(std::u16string_view frame, XWnd* parent, const char16_t* title, const XRect* rect,
                  uint32_t style, uint32_t) {
    bool made = false;
    uiframe::RunOnGuiThread([&] {
        if (!HaveApplication() || state_->window || state_->host) return;
        auto frames = uiframe::CurrentFrames();
        if (!frames) return;
        auto definition = frames->layout.frames.find(Q(frame));
        if (definition == frames->layout.frames.end()) return;
        QWidget* parentWidget = parent != nullptr ? parent->state_->window.data() : nullptr;
        WindowHolder holder{new FrameWindow(this, frames, definition->second, parentWidget)};
        FrameWindow* window = holder.window;
        // With WS_CHILD the window is embedded as a plain widget in the parent's window, with no
        // title; without a parent window the child style is ignored and the window becomes
        // top-level.
        if ((style & WS_CHILD) && parentWidget != nullptr) {
            window->setWindowFlags(Qt::Widget);
        } else {
            window->setWindowFlags(FlagsOf(style));
            window->setWindowTitle(TitleOf(*window, *frames, title));
        }
        if (rect != nullptr) window->setGeometry(QRectOf(*rect));
        state_->window = window;
        // A non-zero create result, or a handler that deleted the window, undoes creation: the
        // destroy event is delivered if the window still exists, and the holder then deletes it.
        if (window->DeliverWindowEvent(uiframe::kEventCreate, 0, 0) != 0 || !holder.window) {
            if (holder.window) holder.window->DeliverWindowEvent(uiframe::kEventDestroy, 0, 0);
            state_->window = nullptr;
            return;
        }
        // Shown only with WS_VISIBLE; otherwise Show has to be called later.
        if (style & WS_VISIBLE) window->show();
        holder.window = nullptr;  // the window lives until DestroyWindow or this object goes
        made = true;
    });
    return made;
}

void XWnd::EndDialog(long value) {
    uiframe::RunOnGuiThread([&] {
        // RequestEnd records the value that RunModal and DestroyWindow later read through
        // endRequested and endValue.
        if (state_->window) state_->window->RequestEnd(value);
    });
}

void XWnd::Close() {
    uiframe::RunOnGuiThread([&] {
        // Tagged kCloseByProgram; an attached object has no window of its own, so for it the call
        // does nothing.
        if (state_->window) state_->window->RequestClose(uiframe::kCloseByProgram);
    });
}

// A modeless window, or a modal one already asked to end, is torn down now; a modal window still
// inside exec is only asked to end with 0, and RunModal then delivers the destroy event and
// deletes it.
void XWnd::DestroyWindow() {
    uiframe::RunOnGuiThread([&] {
        // Kept in a QPointer so that a destroy handler which deletes the window is noticed on the
        // next line.
        QPointer<FrameWindow> window = state_->window;
        if (!window) return;
        if (window->endRequested() || !window->isModal()) {
            window->DeliverWindowEvent(uiframe::kEventDestroy, 0, 0);
            if (!window) return;
            window->ForgetOwner();
            window->hide();
            // Deleted once the event that asked for it is handled.
            window->deleteLater();
            state_->window = nullptr;
        } else {
            window->RequestEnd(0);
        }
    });
}

// Binds this object to a named page of the host's own window, so later control and window calls
// act on that page; it fails when this object owns a window, when the host owns none, or when the
// page is unknown, and any earlier attachment is dropped first.
bool XWnd::Attach(XWnd& host, std::u16string_view page) {
    bool attached = false;
    uiframe::RunOnGuiThread([&] {
        if (state_->window || !host.state_->window) return;
        FrameWindow::Page* found = host.state_->window->FindPage(Q(page));
        if (found == nullptr) return;
        Detach();
        found->attached = this;
        // The page receives its events through the sink that State provides for this object.
        found->sink = state_->Sink(this);
        state_->host = host.state_->window;
        // Keeps the page's own stored name, which FindPage matches in later lookups of controls
        // and of the container.
        state_->page = found->name;
        attached = true;
    });
    return attached;
}

void XWnd::Detach() {
    uiframe::RunOnGuiThread([&] {
        if (state_->host) {
            FrameWindow::Page* page = state_->host->FindPage(state_->page);
            // The page link is cleared only while it still points at this object, so another XWnd
            // attached to the same page since then stays hooked up; when not attached, only the
            // state is cleared.
            if (page != nullptr && page->attached == this) {
                page->attached = nullptr;
                page->sink = nullptr;
            }
        }
        state_->host = nullptr;
        state_->page.clear();
    });
}

// Sets a page's sink directly on this object's own window without attaching an XWnd; a null sink
// is stored as given.
bool XWnd::SetPageEventSink(std::u16string_view page, CEventSink* sink) {
    bool set = false;
    uiframe::RunOnGuiThread([&] {
        if (!state_->window) return;
        if (FrameWindow::Page* found = state_->window->FindPage(Q(page))) {
            found->sink = sink;
            set = true;
        }
    });
    return set;
}

// Records the sink, and the fact that one was set, even before any window exists; when attached,
// the page's sink is replaced as well, as long as the page still belongs to this object.
void XWnd::SetEventSink(CEventSink* sink) {
    uiframe::RunOnGuiThread([&] {
        state_->sink = sink;
        state_->sinkSet = true;
        if (state_->host) {
            FrameWindow::Page* page = state_->host->FindPage(state_->page);
            if (page != nullptr && page->attached == this) page->sink = sink;
        }
    });
}

bool XWnd::IsWindow() const {
    return WithWindow(false, [](FrameWindow&, QWidget&) { return true; });
}

// For an attached object this is the handle of the page container, not of the host window.
long XWnd::GetHandle() const {
    return WithWindow(0L, [](FrameWindow&, QWidget& widget) { return uiframe::HandleOf(&widget); });
}

// An owned window reports its frame's name, while an attached object reports the frame its page
// hosts.
std::u16string XWnd::FrameName() const {
    return WithWindow(std::u16string(), [this](FrameWindow& window, QWidget&) {
        if (state_->window) return window.definition().name.toStdU16String();
        FrameWindow::Page* page = window.FindPage(state_->page);
        return page != nullptr ? page->frame.toStdU16String() : std::u16string();
    });
}

// Every command other than SW_HIDE shows the widget; the return value is the previous visibility.
bool XWnd::Show(int command) {
    return WithWindow(false, [command](FrameWindow&, QWidget& widget) {
        bool wasVisible = widget.isVisible();
        widget.setVisible(command != SW_HIDE);
        return wasVisible;
    });
}

bool XWnd::IsVisible() const {
    return WithWindow(false, [](FrameWindow&, QWidget& widget) { return widget.isVisible(); });
}

// On an attached object this sets the host window's title, because the work receives the host as
// its window.
void XWnd::SetTitle(std::u16string_view title) {
    WithWindow(false, [&](FrameWindow& window, QWidget&) {
        window.setWindowTitle(Q(title));
        return true;
    });
}

std::u16string XWnd::GetTitle() const {
    return WithWindow(std::u16string(), [](FrameWindow& window, QWidget&) {
        return window.windowTitle().toStdU16String();
    });
}

// The path is mapped and probed with QImageReader before the move to the GUI thread, so an
// unreadable file fails without touching the window.
bool XWnd::SetIcon(std::u16string_view iconPath) {
    QString file = HostFile(iconPath);
    if (file.isEmpty() || !QImageReader(file).canRead()) return false;
    return WithWindow(false, [&](FrameWindow& window, QWidget&) {
        window.setWindowIcon(QIcon(file));
        return true;
    });
}

// Acts on the whole window, which for an attached object is the host.
void XWnd::BringToFront() {
    WithWindow(false, [](FrameWindow& window, QWidget&) {
        window.show();
        window.raise();
        window.activateWindow();
        return true;
    });
}

bool XWnd::MoveWindow(const XRect& rect) {
    return WithWindow(false, [&](FrameWindow& window, QWidget& widget) {
        // An owned window's fixed size is changed first, because the fixed size set at creation
        // would otherwise keep setGeometry from resizing it; a page container is simply moved.
        if (&widget == &window) window.setFixedSize(QRectOf(rect).size());
        widget.setGeometry(QRectOf(rect));
        return true;
    });
}

// The geometry is relative to the parent for a page container or child window, and in screen
// coordinates for a top-level window.
XRect XWnd::GetWindowRect() const {
    return WithWindow(XRect{},
                      [](FrameWindow&, QWidget& widget) { return RectOf(widget.geometry()); });
}

// Timers live on the FrameWindow, so the timers of an attached object belong to the host window.
bool XWnd::SetTimer(uint32_t id, uint32_t milliseconds) {
    return WithWindow(
        false, [&](FrameWindow& window, QWidget&) { return window.SetTimer(id, milliseconds); });
}

bool XWnd::KillTimer(uint32_t id) {
    return WithWindow(false, [&](FrameWindow& window, QWidget&) { return window.KillTimer(id); });
}

void XWnd::NotifySessionChange(int code, int sessionId) {
    // OnSessionChange passes WM_WTSSESSION_CHANGE with the code and session id only to an owned
    // window.
    uiframe::RunOnGuiThread([&] { OnSessionChange(code, sessionId); });
}

void XWnd::OnSessionChange(int code, int sessionId) {
    if (state_->window) state_->window->DeliverWindowEvent(WM_WTSSESSION_CHANGE, code, sessionId);
}

bool XWnd::HasControl(std::u16string_view control) const {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control&) { return true; });
}

// Returns -1 when there is no such control.
int XWnd::ControlId(std::u16string_view control) const {
    return WithControl(control, -1,
                       [](FrameWindow&, FrameWindow::Control& found) { return found.id; });
}

// An edit takes the text directly; an editable combo sets its edit text, and a fixed combo selects
// the matching item, where no match gives -1 from findText and so clears the selection. Pages
// refuse text, and every other kind goes through SetControlText.
bool XWnd::SetText(std::u16string_view control, std::u16string_view text) {
    QString value = Q(text);
    return WithControl(control, false, [&](FrameWindow& window, FrameWindow::Control& found) {
        QWidget* widget = found.widget;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(value);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->isEditable()) {
                combo->setEditText(value);
            } else {
                combo->setCurrentIndex(combo->findText(value));
            }
        } else if (found.kind == uiframe::ControlKind::kPage) {
            return false;
        } else {
            window.SetControlText(found, value);
        }
        return true;
    });
}

// Edits and combos report their live text; every other kind returns the rawText that FrameWindow
// keeps for the control.
std::u16string XWnd::GetText(std::u16string_view control) const {
    return WithControl(control, std::u16string(), [](FrameWindow&, FrameWindow::Control& found) {
        QWidget* widget = found.widget;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdU16String();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            return combo->currentText().toStdU16String();
        }
        return found.rawText.toStdU16String();
    });
}

bool XWnd::SetLimitText(std::u16string_view control, int characters) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* edit = qobject_cast<QLineEdit*>(found.widget.data());
        if (edit == nullptr) return false;
        // 0 is no limit, as for EM_LIMITTEXT.
        edit->setMaxLength(characters > 0 ? std::min(characters, 32767) : 32767);
        return true;
    });
}

bool XWnd::ShowControl(std::u16string_view control, bool show) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        found.widget->setVisible(show);
        return true;
    });
}

bool XWnd::IsControlVisible(std::u16string_view control) const {
    return WithControl(control, false, [](FrameWindow& window, FrameWindow::Control& found) {
        // isVisibleTo reports whether the control would show once the window does, so a hidden
        // window still reports its visible controls.
        return found.widget->isVisibleTo(&window);
    });
}

bool XWnd::EnableControl(std::u16string_view control, bool enable) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        found.widget->setEnabled(enable);
        return true;
    });
}

bool XWnd::IsControlEnabled(std::u16string_view control) const {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        return found.widget->isEnabled();
    });
}

bool XWnd::SetFocus(std::u16string_view control) {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        found.widget->setFocus(Qt::OtherFocusReason);
        return true;
    });
}

bool XWnd::AddStyle(std::u16string_view control, uint32_t bits) {
    return WithControl(control, false, [&](FrameWindow& window, FrameWindow::Control& found) {
        // Bits are only ever added here; ApplyStyle then brings the widget in line, while
        // AddExStyle only stores its bits.
        found.style |= bits;
        window.ApplyStyle(found);
        return true;
    });
}

bool XWnd::AddTextStyle(std::u16string_view control, uint32_t bits) {
    return WithControl(control, false, [&](FrameWindow& window, FrameWindow::Control& found) {
        found.textStyle |= bits;
        window.ApplyTextStyle(found);
        return true;
    });
}

bool XWnd::AddExStyle(std::u16string_view control, uint32_t bits) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        found.exStyle |= bits;
        return true;
    });
}

uint32_t XWnd::GetTextStyle(std::u16string_view control) const {
    return WithControl(control, 0u,
                       [](FrameWindow&, FrameWindow::Control& found) { return found.textStyle; });
}

bool XWnd::AddCursorCtrl(std::u16string_view control) {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        found.widget->setCursor(Qt::PointingHandCursor);
        return true;
    });
}

XRect XWnd::GetControlRect(std::u16string_view control) const {
    return WithControl(control, XRect{}, [](FrameWindow& window, FrameWindow::Control& found) {
        // The position is mapped into the window's coordinates through any pages in between, so
        // for a nested control it differs from the widget's own geometry.
        QPoint topLeft = found.widget->mapTo(&window, QPoint(0, 0));
        return RectOf(QRect(topLeft, found.widget->size()));
    });
}

bool XWnd::MoveControl(std::u16string_view control, const XRect& rect) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        found.widget->setGeometry(QRectOf(rect));
        return true;
    });
}

long XWnd::DeliverEvent(std::u16string_view control, uint32_t event, int64_t param1,
                        int64_t param2) {
    return WithControl(control, 0L, [&](FrameWindow& window, FrameWindow::Control& found) {
        // Delivers the event by the control's name and returns the handler's result, or 0 when no
        // control matches.
        return window.DeliverControlEvent(found.name, event, param1, param2);
    });
}

int XWnd::ComboAddString(std::u16string_view control, std::u16string_view text) {
    return WithControl(control, -1, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        if (combo == nullptr) return -1;
        // Signals are blocked so that adding the first item, which makes it current, reports no
        // selection change; the new item's index is returned.
        QSignalBlocker quiet(combo);
        combo->addItem(Q(text));
        return combo->count() - 1;
    });
}

bool XWnd::ComboResetContent(std::u16string_view control) {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        if (combo != nullptr) combo->clear();
        return combo != nullptr;
    });
}

bool XWnd::ComboSetCurSel(std::u16string_view control, int index) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        // -1 is accepted and clears the selection; any other index outside the items fails.
        if (combo == nullptr || index < -1 || index >= combo->count()) return false;
        combo->setCurrentIndex(index);  // as CB_SETCURSEL: no CBN_SELCHANGE
        return true;
    });
}

int XWnd::ComboGetCurSel(std::u16string_view control) const {
    return WithControl(control, -1, [](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        return combo != nullptr ? combo->currentIndex() : -1;
    });
}

int XWnd::ComboGetCount(std::u16string_view control) const {
    return WithControl(control, 0, [](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        return combo != nullptr ? combo->count() : 0;
    });
}

std::u16string XWnd::ComboGetText(std::u16string_view control, int index) const {
    return WithControl(control, std::u16string(), [&](FrameWindow&, FrameWindow::Control& found) {
        auto* combo = qobject_cast<QComboBox*>(found.widget.data());
        // A negative index or one at or past the count returns an empty string.
        if (combo == nullptr || index < 0 || index >= combo->count()) return std::u16string();
        return combo->itemText(index).toStdU16String();
    });
}

int XWnd::ListAddRow(std::u16string_view control, const std::vector<std::u16string>& cells) {
    return WithControl(control, -1, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        if (list == nullptr) return -1;
        QStringList texts;
        for (const std::u16string& cell : cells)
            texts << QString::fromStdU16String(cell);
        // The cells fill the columns in order, and the new row's index is that of the last
        // top-level item.
        list->addTopLevelItem(new QTreeWidgetItem(texts));
        return list->topLevelItemCount() - 1;
    });
}

bool XWnd::ListDeleteAll(std::u16string_view control) {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        if (list != nullptr) list->clear();
        return list != nullptr;
    });
}

int XWnd::ListGetCount(std::u16string_view control) const {
    return WithControl(control, 0, [](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        return list != nullptr ? list->topLevelItemCount() : 0;
    });
}

int XWnd::ListGetSelection(std::u16string_view control) const {
    return WithControl(control, -1, [](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        if (list == nullptr) return -1;
        QTreeWidgetItem* item = list->currentItem();
        // The current item counts only while it is selected, because clearSelection leaves the
        // current item in place.
        return item != nullptr && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
    });
}

bool XWnd::ListSetSelection(std::u16string_view control, int row) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        // A negative row clears the selection, and a row at or past the count fails.
        if (list == nullptr || row >= list->topLevelItemCount()) return false;
        if (row < 0) {
            list->clearSelection();
        } else {
            list->setCurrentItem(list->topLevelItem(row));
        }
        return true;
    });
}

std::u16string XWnd::ListGetCell(std::u16string_view control, int row, int column) const {
    return WithControl(control, std::u16string(), [&](FrameWindow&, FrameWindow::Control& found) {
        auto* list = qobject_cast<QTreeWidget*>(found.widget.data());
        if (list == nullptr || row < 0 || row >= list->topLevelItemCount()) return std::u16string();
        // A column beyond the item's cells gives an empty string from QTreeWidgetItem::text.
        return list->topLevelItem(row)->text(column).toStdU16String();
    });
}

bool XWnd::SetRange(std::u16string_view control, int minimum, int maximum) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        // min above max fails for every kind; a slider's range change is not reported, while a
        // progress bar takes the range as given.
        if (minimum > maximum) return false;
        if (auto* slider = qobject_cast<QAbstractSlider*>(found.widget.data())) {
            QSignalBlocker quiet(slider);
            slider->setRange(minimum, maximum);
            return true;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(found.widget.data())) {
            bar->setRange(minimum, maximum);
            return true;
        }
        return false;
    });
}

bool XWnd::SetPos(std::u16string_view control, int value) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        if (auto* slider = qobject_cast<QAbstractSlider*>(found.widget.data())) {
            // As TBM_SETPOS: the program's own change is not reported back to it.
            QSignalBlocker quiet(slider);
            slider->setValue(value);
            return true;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(found.widget.data())) {
            // Progress values are clamped to the range, e.g. 150 on a range of 0 to 100 shows 100.
            bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
            return true;
        }
        return false;
    });
}

int XWnd::GetPos(std::u16string_view control) const {
    return WithControl(control, 0, [](FrameWindow&, FrameWindow::Control& found) {
        if (auto* slider = qobject_cast<QAbstractSlider*>(found.widget.data())) {
            return slider->value();
        }
        if (auto* bar = qobject_cast<QProgressBar*>(found.widget.data())) return bar->value();
        // 0 is returned both for a value of zero and for a control that has no position.
        return 0;
    });
}

bool XWnd::SetCheck(std::u16string_view control, bool checked) {
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* button = qobject_cast<QAbstractButton*>(found.widget.data());
        // Only a checkable button accepts a state, so a non-checkable button fails.
        if (button == nullptr || !button->isCheckable()) return false;
        button->setChecked(checked);
        return true;
    });
}

bool XWnd::GetCheck(std::u16string_view control) const {
    return WithControl(control, false, [](FrameWindow&, FrameWindow::Control& found) {
        auto* button = qobject_cast<QAbstractButton*>(found.widget.data());
        return button != nullptr && button->isChecked();
    });
}

bool XWnd::SetImage(std::u16string_view control, std::u16string_view imagePath) {
    // The path is mapped before the move to the GUI thread, and an unmappable path fails at once.
    QString file = HostFile(imagePath);
    if (file.isEmpty()) return false;
    return WithControl(control, false, [&](FrameWindow&, FrameWindow::Control& found) {
        auto* label = qobject_cast<QLabel*>(found.widget.data());
        if (label == nullptr) return false;
        // An SVG icon is drawn in the palette's colour, as the layout's own icons are.
        if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
            return uiframe::ShowTintedSvg(label, file);
        }
        // Any other image is loaded whole and stretched to fill the label.
        QPixmap picture;
        if (!picture.load(file)) return false;
        label->setPixmap(picture);
        label->setScaledContents(true);
        return true;
    });
}
