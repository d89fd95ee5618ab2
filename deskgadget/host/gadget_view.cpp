/*
 * Builds the gadget's frameless, transparent, always-on-top window for the QML page, and sets the
 * bridge as the page's "gadget" before the source loads so the page's bindings can find it.
 */
#include "gadget_view.h"

#include <QQmlContext>

namespace tarvos::deskgadget {

std::unique_ptr<QQuickView> MakeGadgetView(GadgetBridge& bridge) {
    auto view = std::make_unique<QQuickView>();
    view->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setTitle(QStringLiteral("Tarvos Gadget"));
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->rootContext()->setContextProperty(QStringLiteral("gadget"), &bridge);
    view->setSource(QUrl(QStringLiteral("qrc:/gadget/Gadget.qml")));
    return view;
}

}  // namespace tarvos::deskgadget
