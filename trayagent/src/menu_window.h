#pragma once
// The tray menu ("Tray_Menu_TRV", near the mouse) and the widget ("Widget", centred, closing
// itself after ten idle seconds): ten item slots titled from the configuration, a chosen slot
// carried out by the resident.

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "tray_agent.h"
#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

namespace tarvos::trayagent {

inline constexpr uint32_t kWidgetTimer = 715;
inline constexpr uint32_t kWidgetTimeoutMs = 10000;
inline constexpr int kSlotHeight = 30;

class MenuWindow : public XWnd, public CEventSink {
public:
    MenuWindow(TrayAgent& agent, bool widget) : agent_(agent), widget_(widget) {}
    bool widget() const { return widget_; }
    // Builds and shows the window; with `at` the tray menu's corner near that point.
    bool Open(int x, int y);

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;

    // Up and Down move the highlight (the focus) over the shown slots, wrapping around; false
    // when the window shows no slot.
    bool MoveHighlight(int step);
    // Any key in the widget keeps it open for another ten seconds.
    void KeyPressed();

private:
    void Fill();
    void Choose(size_t slot);
    // The slot whose control has the focus; nullopt for none.
    std::optional<size_t> Highlighted() const;

    size_t shown_ = 0;
    std::unique_ptr<QObject> keys_;

    TrayAgent& agent_;
    bool widget_;
};

// The resident's menu windows: at most one of them open at a time.
class FrameMenuWindows : public MenuWindows {
public:
    void Attach(TrayAgent& agent) { agent_ = &agent; }
    bool IsTrayMenuOpen() const override;
    bool IsWidgetOpen() const override;
    void OpenTrayMenu(int x, int y) override;
    void OpenWidget() override;
    void CloseAll() override;

private:
    void Open(bool widget, int x, int y);

    TrayAgent* agent_ = nullptr;
    std::unique_ptr<MenuWindow> open_;
};

// The frames' names.
inline constexpr char16_t kTrayMenuFrame[] = u"Tray_Menu_TRV";
inline constexpr char16_t kWidgetFrame[] = u"Widget";

// The name of an item slot's control and of its arrow.
std::u16string SlotControl(size_t slot);
std::u16string ArrowControl(size_t slot);

}  // namespace tarvos::trayagent
