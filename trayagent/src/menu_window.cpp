#include "menu_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/text.h"
#include "uiframe/events.h"
#include "uiframe/win_constants.h"

namespace tarvos::trayagent {

std::u16string SlotControl(size_t slot) {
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
    const QScreen* screen = QGuiApplication::primaryScreen();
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
        MoveWindow({left, top, left + width, top + height});
    }
    Show(SW_SHOW);
    BringToFront();
    if (widget_) SetTimer(kWidgetTimer, kWidgetTimeoutMs);
    return true;
}

void MenuWindow::Fill() {
    const auto& items = agent_.shownItems();
    if (items.size() > kSlotCount) return;  // the slots keep the layout's own texts
    const size_t shown = items.size();
    for (size_t slot = shown; slot < kSlotCount; ++slot) {
        ShowControl(SlotControl(slot), false);
        EnableControl(SlotControl(slot), false);
        ShowControl(ArrowControl(slot), false);
        EnableControl(ArrowControl(slot), false);
    }
    for (size_t slot = 0; slot < shown; ++slot) {
        if (IsStartingType(items[slot].type))
            SetText(SlotControl(slot), agent_.TitleOf(items[slot]));
    }
    if (shown < kSlotCount) {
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
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void MenuWindow::OnEsc() {
    Close();
}

void MenuWindow::Choose(size_t slot) {
    // Carried out after the click's handler has returned: the window goes with it.
    TrayAgent& agent = agent_;
    const bool widget = widget_;
    QTimer::singleShot(0, &agent, [&agent, slot, widget] { agent.CarryOut(slot, widget); });
}

bool FrameMenuWindows::IsTrayMenuOpen() const {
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
    CloseAll();
    if (agent_ == nullptr) return;
    open_ = std::make_unique<MenuWindow>(*agent_, widget);
    if (!open_->Open(x, y)) open_.reset();
}

void FrameMenuWindows::CloseAll() {
    if (open_ != nullptr && open_->IsWindow()) open_->DestroyWindow();
    open_.reset();
}

}  // namespace tarvos::trayagent
