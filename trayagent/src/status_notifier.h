#pragma once
// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus with its menu served
// over com.canonical.dbusmenu. The item registers with the panel's StatusNotifierWatcher whenever
// one appears: at start, when the panel starts later, and again after it restarts.
//
// Qt's own QSystemTrayIcon is not used: Qt 6.4 asks once, when the icon is made, whether a watcher
// exists, and without one it falls back to the X11 system tray for good, so an icon made before
// the panel has started never reaches it.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QDBusServiceWatcher;

namespace tarvos::trayagent {

struct NotifierEntry {
    int id = 0;  // 1 and up; 0 is the menu's root
    QString label;
    bool enabled = true;
};

class StatusNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    StatusNotifier(QString title, QString iconName, QObject* parent = nullptr);
    ~StatusNotifier() override;

    // Puts the item and its menu on the session bus and registers with the watcher when there is
    // one (else says once on standard error that the icon waits for one). False without a bus.
    bool Publish();

    // The menu's entries, set once; later changes go through UpdateEntry.
    void SetEntries(std::vector<NotifierEntry> entries);
    // Changes an entry in place; the menu's readers are told which properties changed.
    void UpdateEntry(const NotifierEntry& entry);
    const std::vector<NotifierEntry>& entries() const { return entries_; }

    void SetIconName(const QString& iconName);
    // Registers with the watcher again (the desktop's panel came back).
    void Reregister();

    QString serviceName() const { return serviceName_; }
    bool registeredWithWatcher() const { return registered_; }

signals:
    // A click on the icon (Activate / ContextMenu with its position).
    void activated(int x, int y);
    // An entry of the menu was chosen ("clicked").
    void entryChosen(int id);
    // The menu is about to be shown: a chance to bring its entries up to date.
    void menuAboutToShow();

private:
    friend class NotifierItemObject;
    friend class NotifierMenuObject;

    bool Connected() const;
    void RegisterWithWatcher();
    QVariantMap EntryProperties(const NotifierEntry& entry) const;

    QString title_;
    QString iconName_;
    QString serviceName_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<class NotifierItemObject> item_;
    std::unique_ptr<class NotifierMenuObject> menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::vector<NotifierEntry> entries_;
    uint revision_ = 1;
    bool registered_ = false;
    bool saidNoWatcher_ = false;
};

}  // namespace tarvos::trayagent
