// AuthGate.exe: the local server of CAuthGate and CAGAuthPWDProvider.

#include <QCoreApplication>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "authgate/auth_gate.h"
#include "platform/com/class_context.h"
#include "platform/com/initialize.h"
#include "platform/com/local_server.h"
#include "platform/com/registration.h"
#include "qt_apartment.h"
#include "server_objects.h"
#include "uiframe/xapp.h"

namespace {

namespace com = tarvos::platform::com;

// Builds the entries that HandleServerCommandLine receives: both classes with their two ProgIDs
// each, plus the type library. main builds it on every start, before it knows whether the command
// line ends the process.
com::ServerRegistration Registration() {
    com::ServerRegistration server;
    server.appId = authgate::kAppIdAuthGate;
    server.appName = u"AuthGate";
    server.classes = {
        {authgate::kClsidAuthGate, u"AuthGate Class", u"AuthGate.AuthGate.1", u"AuthGate.AuthGate"},
        {authgate::kClsidPasswordProvider, u"AGAuthPWDProvider Class",
         u"AuthGateCom.AGAuthPWDProvider.1", u"AuthGateCom.AGAuthPWDProvider"},
    };
    server.typeLib =
        com::TypeLibRegistration{authgate::kLibidAuthGate, u"1.0", u"AuthGate 1.0 Type Library"};
    return server;
}

// Revokes a class object when the server ends.
class ClassObject {
public:
    // Registers with multiple-use, so one running server answers every activation of the class. A
    // failure is kept in result_ instead of being thrown, and main checks it before it enters the
    // event loop.
    ClassObject(const com::Guid& clsid, std::function<std::shared_ptr<com::ServerObject>()> make) {
        result_ =
            com::CoRegisterClassObject(clsid, com::MakeClassFactory(std::move(make)),
                                       com::CLSCTX_LOCAL_SERVER, com::REGCLS_MULTIPLEUSE, &cookie_);
    }
    // Revokes only after a successful registration, because cookie_ holds a registration only
    // then. The deleted copy operations make the revoke run once.
    ~ClassObject() {
        if (result_ == com::S_OK) com::CoRevokeClassObject(cookie_);
    }
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;
    com::HRESULT result() const { return result_; }

private:
    uint32_t cookie_ = 0;
    com::HRESULT result_ = com::E_FAIL;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // When the arguments call for an action that ends the process, its exit code is returned
    // before COM or the UI starts.
    const com::ServerCommandLine command = com::HandleServerCommandLine(Registration(), arguments);
    if (command.exit) return command.exitCode;

    // COM is initialized single-threaded before XApp, and the teardown at the end runs in the
    // reverse order.
    if (com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED) < 0) return 1;
    XApp::InitInstance();
    // The server's life follows its objects, not its windows.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int exitCode = 0;
    {
        tarvos::authgate::QtApartment apartment;
        // The end-of-life callback queues quit on the application object instead of quitting
        // inline, so it takes effect from the event loop after the current call has returned.
        com::LocalServer server(apartment, [] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                Qt::QueuedConnection);
        });
        const ClassObject gate(authgate::kClsidAuthGate, tarvos::authgate::MakeAuthGateObject);
        const ClassObject provider(authgate::kClsidPasswordProvider,
                                   tarvos::authgate::MakePasswordProviderObject);
        // The event loop runs only when both registrations succeeded. Otherwise the scope closes
        // at once, and whichever object did register is revoked.
        if (gate.result() != com::S_OK || provider.result() != com::S_OK) {
            exitCode = 1;
        } else {
            exitCode = QCoreApplication::exec();
        }
    }
    // Runs after the scope has closed, so the class objects are already revoked and the server
    // destroyed before XApp and COM are torn down.
    XApp::DeleteInstance();
    com::CoUninitialize();
    return exitCode;
}
