/*
 * This code converts the three menu shapes to and from QDBusArgument and registers them with
 * QtDBus. A layout node is written as its id, its property map and an array of variants. Each
 * variant wraps a child node, so the tree is written and read by recursion through these same
 * operators. The other two shapes are flat structures holding an id with either a map or a list of
 * names. Registration has to happen before any of these types crosses the bus.
 */
#include "dbus_menu_types.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace tarvos::trayagent {

void RegisterMenuTypes() {
    // Each list type is registered as well, because QtDBus marshals a QList of a custom type only
    // if that list is registered too.
    qDBusRegisterMetaType<MenuLayoutNode>();
    qDBusRegisterMetaType<MenuEntryProperties>();
    qDBusRegisterMetaType<QList<MenuEntryProperties>>();
    qDBusRegisterMetaType<MenuEntryPropertyNames>();
    qDBusRegisterMetaType<QList<MenuEntryPropertyNames>>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutNode& node) {
    argument.beginStructure();
    argument << node.id << node.properties;
    // The element type is declared as a variant, so the signature stays "av" even for a node
    // without children.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayoutNode& child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutNode& node) {
    // The node is cleared first, because the loop only appends, and children left from an earlier
    // use would otherwise stay.
    node = {};
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuLayoutNode childNode;
        // An incoming child arrives as a variant holding a raw QDBusArgument, which this operator
        // then decodes recursively into the child node.
        child.variant().value<QDBusArgument>() >> childNode;
        node.children.push_back(childNode);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEntryProperties& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEntryProperties& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEntryPropertyNames& entry) {
    argument.beginStructure();
    argument << entry.id << entry.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEntryPropertyNames& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.names;
    argument.endStructure();
    return argument;
}

}  // namespace tarvos::trayagent
