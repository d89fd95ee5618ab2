/*
 * Starts the automation server when the TARVOS_UI_AUTOMATION environment variable names a socket
 * path, and stops it on request or when the application ends. The one server lives in g_server and
 * is created and destroyed on the GUI thread.
 */
#include "uiframe/automation.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "automation_server.h"
#include "uiframe/gui_thread.h"

namespace uiframe {
namespace {

constexpr char kVariable[] = "TARVOS_UI_AUTOMATION";

std::unique_ptr<AutomationServer> g_server;

void StopServer() {
    g_server.reset();
}

}  // namespace

bool EnableUiAutomation() {
    const char* path = std::getenv(kVariable);
    // With no path set, automation is simply off; that is not a failure, so the call reports
    // success.
    if (path == nullptr || path[0] == '\0') return true;
    // The server drives widgets, so it needs a QApplication; a core application without widgets is
    // refused.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    bool started = false;
    RunOnGuiThread([&] {
        // A repeated call keeps the server that is already running and reports success.
        if (g_server) {
            started = true;
            return;
        }
        try {
            g_server = std::make_unique<AutomationServer>(QString::fromLocal8Bit(path));
            // The server goes before the application does, whoever ends it.
            qAddPostRoutine(&StopServer);
            started = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "UI automation not started: %s\n", error.what());
        }
    });
    return started;
}

void DisableUiAutomation() {
    if (!g_server) return;
    RunOnGuiThread([] { g_server.reset(); });
}

}  // namespace uiframe
