#pragma once
// The D-Bus shapes of the tray icon's menu (com.canonical.dbusmenu): a layout node (ia{sv}av), an
// entry's properties (ia{sv}) and the names of removed properties (ias). Shared by the resident
// and the programs that read its menu.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tarvos::trayagent {

struct MenuLayoutNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutNode> children;
};

struct MenuEntryProperties {
    int id = 0;
    QVariantMap properties;
};

struct MenuEntryPropertyNames {
    int id = 0;
    QStringList names;
};

// Makes the types known to QtDBus; call once before the first message.
void RegisterMenuTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutNode& node);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutNode& node);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEntryProperties& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEntryProperties& entry);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEntryPropertyNames& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEntryPropertyNames& entry);

}  // namespace tarvos::trayagent

Q_DECLARE_METATYPE(tarvos::trayagent::MenuLayoutNode)
Q_DECLARE_METATYPE(tarvos::trayagent::MenuEntryProperties)
Q_DECLARE_METATYPE(tarvos::trayagent::MenuEntryPropertyNames)
