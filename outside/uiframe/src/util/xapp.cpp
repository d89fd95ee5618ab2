#include "uiframe/xapp.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "platform/message_pump.h"
#include "uiframe/automation.h"

namespace {

std::unique_ptr<XApp> g_instance;
std::unique_ptr<QApplication> g_application;
std::atomic<uint64_t> g_generations{0};

// QApplication keeps argc and argv for its whole life.
int g_argc = 1;
char g_programName[] = "tarvos";
char* g_argv[] = {g_programName, nullptr};

void PumpQtEvents() {
    QCoreApplication::processEvents();
}

}  // namespace

XApp::XApp(uint64_t generation, Token) : generation_(generation) {}

XApp::~XApp() = default;

XApp* XApp::GetInstance() {
    return g_instance.get();
}

XApp* XApp::InitInstance() {
    if (g_instance) return g_instance.get();
    bool owns = false;
    if (QCoreApplication::instance() == nullptr) {
        g_application = std::make_unique<QApplication>(g_argc, g_argv);
        owns = true;
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;  // a program without widgets cannot show windows
    }
    g_instance = std::make_unique<XApp>(++g_generations, Token{});
    g_instance->ownsApplication_ = owns;
    // Long operations on this thread (CipherCore's chunks, ...) keep the windows alive.
    tarvos::platform::SetThreadMessagePump(&PumpQtEvents);
    uiframe::EnableUiAutomation();
    return g_instance.get();
}

void XApp::DeleteInstance() {
    if (!g_instance) return;
    uiframe::DisableUiAutomation();
    tarvos::platform::SetThreadMessagePump(nullptr);
    bool owns = g_instance->ownsApplication_;
    g_instance.reset();
    if (owns) {
        // Windows still open go with the application; a window owned by another goes with it.
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->parentWidget() == nullptr) windows.append(window);
        }
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        g_application.reset();
    }
}
