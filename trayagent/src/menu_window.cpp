/*
 * Builds and drives the tray menu and the widget. FrameMenuWindows holds at most one MenuWindow
 * and destroys the current one before opening the next. MenuWindow::Open creates the frame, places
 * it, shows it and installs an application-wide key filter. When the frame reports its creation,
 * Fill hides the unused slots and shrinks the window. Clicks, Enter and the filtered Up and Down
 * keys map to a slot, and Choose passes that slot to TrayAgent::CarryOut on a later turn of the
 * event loop. The widget's timer closes it unless events or keys rearm it.
 */
#include "menu_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/text.h"
#include "uiframe/events.h"
#include "uiframe/win_constants.h"

namespace tarvos::trayagent {
namespace {

// Up, Down and every key of the widget, for the menu window whose frame holds the focus.
class MenuKeys : public QObject {
public:
    MenuKeys(MenuWindow& window, std::u16string frame)
        : window_(window), frame_(QString::fromStdU16String(frame)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const QWidget* focus = QApplication::focusWidget();
        // A key counts only when the focus sits in a top-level window named after this menu's
        // frame.
        if (focus == nullptr || focus->window()->objectName() != frame_) return false;
        // An application-wide filter sees a key press at each object it passes through, and
        // comparing with the focus widget acts on it once.
        if (watched != focus) return false;  // once per key, at the control that has it
        window_.KeyPressed();
        const int key = static_cast<QKeyEvent*>(event)->key();
        // MoveHighlight's true result consumes the key, so the focused control does not also
        // handle it. Its false result, when no slot is shown, lets the key pass on.
        if (key == Qt::Key_Up) return window_.MoveHighlight(-1);
        if (key == Qt::Key_Down) return window_.MoveHighlight(1);
        return false;
    }

private:
    MenuWindow& window_;
    QString frame_;
};

}  // namespace

std::u16string SlotControl(size_t slot) {
    // For example, slot 3 becomes "WidgetMenu3", and ArrowControl gives "icon_arrow_r3".
    return u"WidgetMenu" + platform::Utf8ToWide(std::to_string(slot));
}

std::u16string ArrowControl(size_t slot) {
    return u"icon_arrow_r" + platform::Utf8ToWide(std::to_string(slot));
}

bool MenuWindow::Open(int x, int y) {
    SetEventSink(this);
    if (!Create(widget_ ? kWidgetFrame : kTrayMenuFrame, nullptr, nullptr, nullptr, 0))
        return false;
    XRect rect = GetWindowRect();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const QScreen* screen = QApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        int left = 0;
        int top = 0;
        if (widget_) {
            left = area.left() + (area.width() - width) / 2;
            top = area.top() + (area.height() - height) / 2;
        } else {
            // Kept on the screen: the menu opens towards the screen's middle from the click.
            left = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - width));
            top = std::clamp(y - height, area.top(),
                             std::max(area.top(), area.bottom() + 1 - height));
        }
        // Without a primary screen, the window keeps the position it was created at.
        MoveWindow({left, top, left + width, top + height});
    }
    Show(SW_SHOW);
    BringToFront();
    if (widget_) SetTimer(kWidgetTimer, kWidgetTimeoutMs);
    // Replacing keys_ destroys the previous filter object, and Qt drops a destroyed filter from
    // the application.
    keys_ = std::make_unique<MenuKeys>(*this, FrameName());
    qApp->installEventFilter(keys_.get());
    return true;
}

void MenuWindow::Fill() {
    const auto& items = agent_.shownItems();
    // shown_ is capped at kSlotCount, so Highlighted and MoveHighlight never name a slot the
    // layout lacks.
    shown_ = std::min(items.size(), kSlotCount);
    // With more items than slots, nothing is hidden or retitled, and shown_ is still kSlotCount.
    if (items.size() > kSlotCount) return;  // the slots keep the layout's own texts
    const size_t shown = items.size();
    for (size_t slot = shown; slot < kSlotCount; ++slot) {
        ShowControl(SlotControl(slot), false);
        EnableControl(SlotControl(slot), false);
        ShowControl(ArrowControl(slot), false);
        EnableControl(ArrowControl(slot), false);
    }
    for (size_t slot = 0; slot < shown; ++slot) {
        // An item without a title leaves its slot showing the layout's own text.
        if (HasTitle(items[slot])) SetText(SlotControl(slot), agent_.TitleOf(items[slot]));
    }
    if (shown < kSlotCount) {
        // The window loses one slot height for each hidden slot, and the background grows by one
        // for each shown slot after the first. With 4 slots hidden, the window loses 4 × 30 = 120
        // pixels. With 3 slots shown, the background grows by 60.
        const int shorter = kSlotHeight * int(kSlotCount - shown);
        XRect rect = GetWindowRect();
        rect.bottom -= shorter;
        MoveWindow(rect);
        if (shown > 0) {
            XRect background = GetControlRect(u"Widget_background_content");
            background.bottom += kSlotHeight * int(shown - 1);
            MoveControl(u"Widget_background_content", background);
        }
    }
}

long MenuWindow::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                             int64_t param2) {
    if (event == uiframe::kEventCreate) {
        Fill();
    } else if (event == uiframe::kEventClick) {
        for (size_t slot = 0; slot < kSlotCount; ++slot) {
            if (control == SlotControl(slot)) Choose(slot);
        }
    } else if (event == uiframe::kEventTimer && param1 == kWidgetTimer) {
        Close();
    } else if (widget_ && control.empty() && event != uiframe::kEventDestroy) {
        SetTimer(kWidgetTimer, kWidgetTimeoutMs);
    }
    // Each event still reaches the base sink, including those handled above.
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void MenuWindow::OnEnter() {
    // Enter does nothing when the focus is on no shown slot.
    if (const auto slot = Highlighted()) Choose(*slot);
}

void MenuWindow::OnEsc() {
    Close();
}

std::optional<size_t> MenuWindow::Highlighted() const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return std::nullopt;
    const std::u16string name = focus->objectName().toStdU16String();
    for (size_t slot = 0; slot < shown_; ++slot) {
        if (name == SlotControl(slot)) return slot;
    }
    return std::nullopt;
}

bool MenuWindow::MoveHighlight(int step) {
    if (shown_ == 0) return false;
    const auto current = Highlighted();
    size_t next = 0;
    if (step < 0) {
        // The highlight wraps around. Up from slot 0, or from no highlight, goes to the last shown
        // slot. Down from the last slot, or from none, goes to slot 0. For example, with shown_ 4
        // and current 3, step +1 gives 0.
        next = current && *current > 0 ? *current - 1 : shown_ - 1;
    } else {
        next = current && *current + 1 < shown_ ? *current + 1 : 0;
    }
    return SetFocus(SlotControl(next));
}

void MenuWindow::KeyPressed() {
    if (widget_) SetTimer(kWidgetTimer, kWidgetTimeoutMs);
}

void MenuWindow::Choose(size_t slot) {
    // Carried out after the click's handler has returned: the window goes with it.
    TrayAgent& agent = agent_;
    // Only the agent reference and copies of slot and widget are captured, because this window may
    // be destroyed before the lambda runs. With the agent as context, the call is dropped if the
    // agent is gone by then.
    const bool widget = widget_;
    QTimer::singleShot(0, &agent, [&agent, slot, widget] { agent.CarryOut(slot, widget); });
}

bool FrameMenuWindows::IsTrayMenuOpen() const {
    // IsWindow keeps a window that already closed itself, by timer or Esc, from counting as open
    // while open_ still holds it.
    return open_ != nullptr && !open_->widget() && open_->IsWindow();
}

bool FrameMenuWindows::IsWidgetOpen() const {
    return open_ != nullptr && open_->widget() && open_->IsWindow();
}

void FrameMenuWindows::OpenTrayMenu(int x, int y) {
    Open(false, x, y);
}

void FrameMenuWindows::OpenWidget() {
    Open(true, 0, 0);
}

void FrameMenuWindows::Open(bool widget, int x, int y) {
    // Closing first is what keeps at most one menu window open.
    CloseAll();
    // Before Attach, nothing opens.
    if (agent_ == nullptr) return;
    open_ = std::make_unique<MenuWindow>(*agent_, widget);
    // A frame that cannot be created leaves no window object behind.
    if (!open_->Open(x, y)) open_.reset();
}

void FrameMenuWindows::CloseAll() {
    // The window is destroyed only while it still exists, and then the object is released either
    // way.
    if (open_ != nullptr && open_->IsWindow()) open_->DestroyWindow();
    open_.reset();
}

}  // namespace tarvos::trayagent
