/*
 * Serves a tray item and its menu on the session bus through two virtual objects that read the
 * owning StatusNotifier's fields directly. The item object answers property reads and turns
 * Activate into the activated signal. The menu object builds the dbusmenu layout from entries_ and
 * turns clicked events into entryChosen. Publish must run before anything reaches the bus: it sets
 * bus_, registers both paths and a per-process service name, then registers with the watcher now
 * and again each time the watcher reappears. SetEntries, UpdateEntry and SetIconName always change
 * local state, but they send change signals only once a service name exists.
 */
#include "status_notifier.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <cstdio>

#include "dbus_menu_types.h"

namespace tarvos::trayagent {
namespace {

// Interface names matched against incoming messages and used as the source interface of the change
// signals sent later.
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Answers Get/GetAll of org.freedesktop.DBus.Properties from a property map; false for other
// messages.
bool AnswerProperties(const QDBusMessage& message, const QDBusConnection& connection,
                      const QString& interface, const QVariantMap& properties) {
    // Messages on any other interface fall through, so the caller can dispatch its own methods.
    if (message.interface() != QLatin1String(kPropertiesInterface)) return false;
    const QList<QVariant> arguments = message.arguments();
    // GetAll ignores its interface argument and returns the whole map, so a GetAll naming any
    // interface gets these properties.
    if (message.member() == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(properties)));
        return true;
    }
    // Get answers only when both arguments are present, the interface matches and the name is in
    // the map. The value is wrapped in QDBusVariant so it goes out as a D-Bus variant.
    if (message.member() == QLatin1String("Get") && arguments.size() == 2 &&
        arguments[0].toString() == interface && properties.contains(arguments[1].toString())) {
        connection.send(message.createReply(
            QVariant::fromValue(QDBusVariant(properties.value(arguments[1].toString())))));
        return true;
    }
    // Every other Properties call, including Get of an unknown name or Set, gets UnknownProperty,
    // and returning true still marks the message as handled.
    connection.send(message.createErrorReply(QDBusError::UnknownProperty, "no such property"));
    return true;
}

}  // namespace

// Virtual object at kItemPath. The StatusNotifier it refers to owns it through item_, so the owner
// outlives it.
class NotifierItemObject : public QDBusVirtualObject {
public:
    explicit NotifierItemObject(StatusNotifier& owner) : owner_(owner) {}

    // The same XML is returned for every path. It declares fewer properties than Properties
    // serves: IconThemePath and the attention and overlay icon names are answered but not listed.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierItem\">"
            "<property name=\"Category\" type=\"s\" access=\"read\"/>"
            "<property name=\"Id\" type=\"s\" access=\"read\"/>"
            "<property name=\"Title\" type=\"s\" access=\"read\"/>"
            "<property name=\"Status\" type=\"s\" access=\"read\"/>"
            "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
            "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
            "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
            "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
            "<signal name=\"NewIcon\"/><signal name=\"NewTitle\"/>"
            "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
            "</interface>");
    }

    // Properties are rebuilt from the owner's current title and icon on each message. Only
    // Activate with two arguments raises activated. SecondaryActivate, ContextMenu, Scroll and
    // Activate with the wrong argument count get an empty reply and raise no signal.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (AnswerProperties(message, connection, kItemInterface, Properties())) return true;
        if (message.interface() != QLatin1String(kItemInterface)) return false;
        const QList<QVariant> arguments = message.arguments();
        const QString member = message.member();
        if (member == QLatin1String("Activate") && arguments.size() == 2) {
            emit owner_.activated(arguments[0].toInt(), arguments[1].toInt());
        }
        connection.send(message.createReply());
        return true;
    }

private:
    // WindowId is 0 and ItemIsMenu is false. Menu points readers at kMenuPath, where
    // NotifierMenuObject is registered.
    QVariantMap Properties() const {
        return {
            {"Category", QStringLiteral("ApplicationStatus")},
            {"Id", QCoreApplication::applicationName()},
            {"Title", owner_.title_},
            {"Status", QStringLiteral("Active")},
            {"WindowId", 0},
            {"IconName", owner_.iconName_},
            {"IconThemePath", QString()},
            {"AttentionIconName", QString()},
            {"OverlayIconName", QString()},
            {"ItemIsMenu", false},
            {"Menu", QVariant::fromValue(QDBusObjectPath(StatusNotifier::kMenuPath))},
        };
    }

    StatusNotifier& owner_;
};

class NotifierMenuObject : public QDBusVirtualObject {
public:
    explicit NotifierMenuObject(StatusNotifier& owner) : owner_(owner) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"com.canonical.dbusmenu\">"
            "<property name=\"Version\" type=\"u\" access=\"read\"/>"
            "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
            "<property name=\"Status\" type=\"s\" access=\"read\"/>"
            "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"i\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/><arg type=\"(ia{sv}av)\" direction=\"out\"/>"
            "</method>"
            "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a(ia{sv})\" direction=\"out\"/>"
            "</method>"
            "<method name=\"GetProperty\"><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
            "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/>"
            "<arg type=\"ai\" direction=\"out\"/></method>"
            "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"b\" direction=\"out\"/></method>"
            "<method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/>"
            "<arg type=\"ai\" direction=\"out\"/><arg type=\"ai\" direction=\"out\"/></method>"
            "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/>"
            "<arg type=\"a(ias)\"/></signal>"
            "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
            "</interface>");
    }

    // The menu's own properties are fixed: dbusmenu version 3, left-to-right text, status normal.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantMap properties{{"Version", 3u},
                                     {"TextDirection", QStringLiteral("ltr")},
                                     {"Status", QStringLiteral("normal")},
                                     {"IconThemePath", QStringList()}};
        if (AnswerProperties(message, connection, kMenuInterface, properties)) return true;
        if (message.interface() != QLatin1String(kMenuInterface)) return false;
        const QList<QVariant> arguments = message.arguments();
        const QString member = message.member();
        // GetLayout ignores its parent id, depth and property-name arguments. It always returns
        // the full one-level tree with the current revision_, which SetEntries bumps.
        if (member == QLatin1String("GetLayout")) {
            connection.send(message.createReply(
                {QVariant::fromValue(owner_.revision_), QVariant::fromValue(Layout())}));
        } else if (member == QLatin1String("GetGroupProperties")) {
            QList<int> ids;
            // A call without arguments, or with an empty id list, selects every entry. Ids that
            // match no entry are left out rather than rejected. Example: ids {2, 7} with entries 1
            // to 3 return only entry 2.
            if (!arguments.isEmpty()) arguments[0].value<QDBusArgument>() >> ids;
            QList<MenuEntryProperties> answer;
            for (const NotifierEntry& entry : owner_.entries_) {
                if (ids.isEmpty() || ids.contains(entry.id))
                    answer.push_back({entry.id, owner_.EntryProperties(entry)});
            }
            connection.send(message.createReply(QVariant::fromValue(answer)));
        } else if (member == QLatin1String("GetProperty") && arguments.size() == 2) {
            // An unknown id yields an empty map, so an unknown id and an unknown property name
            // both get the same InvalidArgs error.
            const NotifierEntry* entry = Find(arguments[0].toInt());
            const QVariantMap entryProperties =
                entry != nullptr ? owner_.EntryProperties(*entry) : QVariantMap();
            const QString name = arguments[1].toString();
            if (!entryProperties.contains(name)) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such entry"));
            } else {
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(entryProperties[name]))));
            }
        } else if (member == QLatin1String("Event") && arguments.size() >= 2) {
            // The reply goes out before Deliver emits entryChosen, so the caller is answered
            // before connected slots run their work.
            connection.send(message.createReply());
            Deliver(arguments[0].toInt(), arguments[1].toString());
        } else if (member == QLatin1String("EventGroup") && !arguments.isEmpty()) {
            // Each element is (id, kind, data, timestamp). Data and timestamp are read only to
            // step past them. Events are collected first and delivered after the reply, which
            // reports no failed ids.
            const QDBusArgument events = arguments[0].value<QDBusArgument>();
            std::vector<std::pair<int, QString>> received;
            events.beginArray();
            while (!events.atEnd()) {
                int id = 0;
                QString kind;
                QDBusVariant data;
                uint timestamp = 0;
                events.beginStructure();
                events >> id >> kind >> data >> timestamp;
                events.endStructure();
                received.emplace_back(id, kind);
            }
            events.endArray();
            connection.send(message.createReply(QVariant::fromValue(QList<int>())));
            for (const auto& [id, kind] : received)
                Deliver(id, kind);
        } else if (member == QLatin1String("AboutToShow")) {
            // menuAboutToShow is emitted before the reply, so a connected slot can update entries
            // first. The false answer asks for no fresh layout.
            emit owner_.menuAboutToShow();
            connection.send(message.createReply(QVariant(false)));
        } else if (member == QLatin1String("AboutToShowGroup")) {
            // Does the same for any list of ids and answers with two empty id lists.
            emit owner_.menuAboutToShow();
            connection.send(message.createReply(
                {QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
        } else {
            // Unknown members get UnknownMethod naming the member. So do GetProperty, Event and
            // EventGroup when their argument counts do not match.
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        }
        return true;
    }

private:
    // Linear search of the owner's entries; nullptr when no entry has the id.
    const NotifierEntry* Find(int id) const {
        for (const NotifierEntry& entry : owner_.entries_) {
            if (entry.id == id) return &entry;
        }
        return nullptr;
    }

    // Only clicked events on ids that exist become entryChosen. Other kinds and unknown ids are
    // dropped silently.
    void Deliver(int id, const QString& kind) {
        if (kind == QLatin1String("clicked") && Find(id) != nullptr) emit owner_.entryChosen(id);
    }

    // Root id 0 with one child per entry, and no grandchildren. Child properties come from
    // EntryProperties, the same source that GetGroupProperties uses.
    MenuLayoutNode Layout() const {
        MenuLayoutNode root;
        root.id = 0;
        root.properties = {{"children-display", QStringLiteral("submenu")}};
        for (const NotifierEntry& entry : owner_.entries_)
            root.children.push_back({entry.id, owner_.EntryProperties(entry), {}});
        return root;
    }

    StatusNotifier& owner_;
};

// Both virtual objects exist from construction but stay unreachable until Publish registers them.
StatusNotifier::StatusNotifier(QString title, QString iconName, QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      iconName_(std::move(iconName)),
      item_(std::make_unique<NotifierItemObject>(*this)),
      menu_(std::make_unique<NotifierMenuObject>(*this)) {
    RegisterMenuTypes();
}

// Cleanup runs only while the bus is still connected. The service name is released only if Publish
// got far enough to set it.
StatusNotifier::~StatusNotifier() {
    if (Connected()) {
        bus_->unregisterObject(kItemPath);
        bus_->unregisterObject(kMenuPath);
        if (!serviceName_.isEmpty()) bus_->unregisterService(serviceName_);
    }
}

// False before Publish, while bus_ is empty, and after the session bus connection drops.
bool StatusNotifier::Connected() const {
    return bus_ && bus_->isConnected();
}

bool StatusNotifier::Publish() {
    // The bus is reached only now: a notifier that is never published starts no bus thread.
    bus_ = QDBusConnection::sessionBus();
    if (!Connected()) {
        std::fprintf(stderr, "TrayAgent: no session bus; the tray icon cannot be shown\n");
        return false;
    }
    // A failure here leaves bus_ set and serviceName_ empty, so the serviceName_ checks keep later
    // change signals from being sent.
    if (!bus_->registerVirtualObject(kItemPath, item_.get()) ||
        !bus_->registerVirtualObject(kMenuPath, menu_.get())) {
        return false;
    }
    // One name per process. Example: with pid 4242 the name is org.kde.StatusNotifierItem-4242-1.
    serviceName_ =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!bus_->registerService(serviceName_)) return false;

    // Follows both arrivals and departures of the watcher service. It is parented to this, so Qt
    // deletes it with the notifier.
    watcher_ = new QDBusServiceWatcher(
        kWatcherService, *bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // Every arrival of the watcher, including a panel restart, sends the registration again.
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
            [this](const QString&) { RegisterWithWatcher(); });
    // Losing the watcher only clears registered_. The objects and the service name stay on the bus
    // for when it returns.
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString&) {
        registered_ = false;
        std::fprintf(stderr,
                     "TrayAgent: the StatusNotifierWatcher went away; the icon comes back with "
                     "it\n");
    });
    // The service watcher reports only later changes, so a watcher that is already running is
    // checked for once here.
    if (bus_->interface()->isServiceRegistered(kWatcherService)) {
        RegisterWithWatcher();
    } else if (!saidNoWatcher_) {
        saidNoWatcher_ = true;
        std::fprintf(stderr,
                     "TrayAgent: no StatusNotifierWatcher on the session bus; the icon is shown "
                     "once the panel starts\n");
    }
    // True even when no watcher exists yet, because the icon waits for one.
    return true;
}

// The call is asynchronous, so the event loop is not blocked while the watcher answers.
// registered_ keeps its old value until the reply arrives.
void StatusNotifier::RegisterWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    // The argument is the service name taken in Publish. The item object is registered at
    // kItemPath on that service.
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                registered_ = !finished->isError();
                if (finished->isError()) {
                    std::fprintf(stderr,
                                 "TrayAgent: the StatusNotifierWatcher refused the icon: %s\n",
                                 qPrintable(finished->error().message()));
                }
                // deleteLater rather than delete, because the watcher is still inside its finished
                // emission.
                finished->deleteLater();
            });
}

// Does nothing before Publish or while no watcher is on the bus. Otherwise it sends a fresh
// registration even if an earlier one succeeded.
void StatusNotifier::Reregister() {
    if (Connected() && bus_->interface()->isServiceRegistered(kWatcherService))
        RegisterWithWatcher();
}

// Every entry is a visible standard item. Only label and enabled vary, and those are the two
// fields UpdateEntry compares and sends.
QVariantMap StatusNotifier::EntryProperties(const NotifierEntry& entry) const {
    return {{"type", QStringLiteral("standard")},
            {"label", entry.label},
            {"enabled", entry.enabled},
            {"visible", true}};
}

// Replaces the whole list and bumps revision_ even before publishing. Example: one call before
// Publish makes the first GetLayout report revision 2.
void StatusNotifier::SetEntries(std::vector<NotifierEntry> entries) {
    entries_ = std::move(entries);
    ++revision_;
    if (!Connected() || serviceName_.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"));
    // LayoutUpdated carries the new revision and parent 0, the root, so readers fetch the whole
    // tree again.
    signal << revision_ << 0;
    bus_->send(signal);
}

void StatusNotifier::UpdateEntry(const NotifierEntry& entry) {
    // Only the first entry with a matching id is changed. An id not in the list is ignored, and no
    // entry is added.
    for (NotifierEntry& existing : entries_) {
        if (existing.id != entry.id) continue;
        // An unchanged entry sends no signal, so RefreshEntries can push every entry on each menu
        // show without flooding the bus.
        if (existing.label == entry.label && existing.enabled == entry.enabled) return;
        existing = entry;
        if (!Connected() || serviceName_.isEmpty()) return;
        QDBusMessage signal = QDBusMessage::createSignal(kMenuPath, kMenuInterface,
                                                         QStringLiteral("ItemsPropertiesUpdated"));
        // Lists only label and enabled for this one id, with an empty list of removed properties.
        // revision_ stays as it is, since the layout did not change.
        const QList<MenuEntryProperties> updated{
            {entry.id, {{"label", entry.label}, {"enabled", entry.enabled}}}};
        signal << QVariant::fromValue(updated)
               << QVariant::fromValue(QList<MenuEntryPropertyNames>());
        bus_->send(signal);
        return;
    }
}

// NewIcon carries no data. Readers fetch IconName again through Properties, which reads iconName_.
void StatusNotifier::SetIconName(const QString& iconName) {
    if (iconName == iconName_) return;
    iconName_ = iconName;
    if (!Connected() || serviceName_.isEmpty()) return;
    bus_->send(QDBusMessage::createSignal(kItemPath, kItemInterface, QStringLiteral("NewIcon")));
}

}  // namespace tarvos::trayagent
