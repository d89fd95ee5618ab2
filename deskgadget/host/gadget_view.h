#pragma once
// The gadget's window: a frameless, always-on-top view of the QML page, with the bridge as the
// page's "gadget".

#include <QQuickView>
#include <memory>

#include "gadget_bridge.h"

namespace tarvos::deskgadget {

std::unique_ptr<QQuickView> MakeGadgetView(GadgetBridge& bridge);

}  // namespace tarvos::deskgadget
