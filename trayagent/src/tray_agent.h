#pragma once
// The resident's heart: the hidden dialog "_TRV_HIDDER_DLG_" that other processes post to, the
// tray icon with its menu, and what a click or a chosen item does.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugin_host.h"
#include "status_notifier.h"
#include "tray_config.h"
#include "tray_messages.h"

class QSocketNotifier;

namespace tarvos::trayagent {

inline constexpr uint32_t kWmCommand = 0x0111;
// The item's icon in the icon theme.
inline constexpr char kDefaultIconName[] = "tarvos-tray";

// The slots a menu window offers.
inline constexpr size_t kSlotCount = 10;

// The tray's two menu windows, shown by whoever hosts them (the frames "Tray_Menu_TRV" and
// "Widget"); the agent only asks for them.
class MenuWindows {
public:
    virtual ~MenuWindows() = default;
    virtual bool IsTrayMenuOpen() const = 0;
    virtual bool IsWidgetOpen() const = 0;
    virtual void OpenTrayMenu(int x, int y) = 0;
    virtual void OpenWidget() = 0;
    virtual void CloseAll() = 0;
};

class TrayAgent : public QObject {
    Q_OBJECT
public:
    TrayAgent(TrayConfig config, PluginHost& plugins, StatusNotifier& notifier,
              MenuWindows* windows);
    ~TrayAgent() override;

    // Registers the hidden dialog and shows the icon. False when the dialog cannot be registered.
    bool Open();

    const TrayConfig& config() const { return config_; }
    // The items the menus show, in order.
    const std::vector<MenuItem>& shownItems() const { return shown_; }
    // The title of a shown item (TitleKey's language text, else the library's TitleProc).
    std::u16string TitleOf(const MenuItem& item) const;

    void HandleMessage(const platform::WindowMessage& message);
    // A click on the icon at a screen position.
    void OnIconClicked(int x, int y);
    // Carries out the item of a slot as chosen in the tray menu or the widget.
    void CarryOut(uint64_t slot, bool widget);
    // Brings the menu entries' titles and states up to date in place.
    void RefreshEntries();

signals:
    // The message loop should end with this exit code.
    void finished(int exitCode);

private:
    void ReadMessages();
    void StartProgram(std::u16string_view module, std::u16string_view parameters) const;
    std::vector<NotifierEntry> Entries() const;

    TrayConfig config_;
    std::vector<MenuItem> shown_;
    PluginHost& plugins_;
    StatusNotifier& notifier_;
    MenuWindows* windows_;
    platform::TopLevelWindow dialog_;
    QSocketNotifier* readable_ = nullptr;
    uint32_t taskbarCreated_ = 0;
};

// Starts a program of the product folder with ShellExecute's "open" when the file exists; false
// when it is missing or could not be started (logged by the caller).
bool StartProductProgram(std::u16string_view module, std::u16string_view parameters);

}  // namespace tarvos::trayagent
