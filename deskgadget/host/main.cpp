// tarvos-gadget: the desktop gadget. Shows the Coffer's state and commands and takes files dropped
// on it, all through DeskGadget's control.

#include <QApplication>

#include "gadget_bridge.h"
#include "gadget_view.h"
#include "platform/com/initialize.h"
#include "uiframe/xapp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (XApp::InitInstance() == nullptr) return 1;
    namespace com = tarvos::platform::com;
    if (com::Failed(com::CoInitializeEx(nullptr, 0))) return 1;
    int result = 0;
    {
        tarvos::deskgadget::GadgetBridge bridge;
        bridge.Start();
        const auto view = tarvos::deskgadget::MakeGadgetView(bridge);
        if (view->status() == QQuickView::Error) return 1;
        view->show();
        result = QApplication::exec();
    }
    com::CoUninitialize();
    XApp::DeleteInstance();
    return result;
}
