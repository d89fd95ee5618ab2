// TrayAgent.exe: the suite's resident in the notification area for the whole logon session.

#include <QApplication>
#include <QThread>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "logutil/logger_manager.h"
#include "menu_window.h"
#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/text.h"
#include "plugin_host.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "produtil/win_os_info_utility.h"
#include "status_notifier.h"
#include "tray_agent.h"
#include "tray_config.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace tarvos::trayagent {
namespace {

constexpr char16_t kInstanceName[] = u"{1665DE9C-1202-43d5-99E2-85C045DAD4CA}";
// This converts the broken-installation text from UTF-16 once at startup and shows it for every
// failure without text of its own.
const std::string kOperationError = tarvos::platform::WideToUtf8(uiframe::kBrokenInstallationText);
constexpr int kRestartDelayMs = 3000;

// The argument is lowercased first, so "/RUN" and "/Run" also match. main checks only the first
// argument.
bool IsRunArgument(const char* argument) {
    std::string text(argument);
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text == "/run";
}

// Converts UTF-8 text to UTF-16 for a modal error box that has no owner window.
void ShowFailure(const std::string& text) {
    const std::u16string wide = platform::Utf8ToWide(text);
    ::MessageBoxW(0, wide.c_str(), u"Exception", MB_OK | MB_ICONERROR);
}

// "/run": starts the product's own copy of the resident after a pause, and ends.
int RestartFromProduct() {
    // Without a path in the product folder, the function ends at once with 0 and skips the pause.
    const std::u16string program =
        ProductUtility::GetPath(ProductUtility::kProductFolder, u"TrayAgent.exe");
    if (program.empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRestartDelayMs));
    try {
        // A failed launch is reported on stderr only, and the exit status stays 0.
        platform::ShellExecuteProgram(program, u"");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TrayAgent: ShellExecute failed: %s\n", error.what());
    }
    return 0;
}

bool MayRun() {
    const platform::Account me = platform::CurrentAccount();
    // Guests never run. When GetVersion returns 8, only administrators run.
    if (me.guest) return false;
    return !(WinOSInfoUtility::GetVersion() == 8 && !me.administrator);
}

int RunResident() {
    SingletonUtility instance(kInstanceName, true);
    // A second instance quits with 0 before the logger is set up.
    if (instance.IsExist()) return 0;

    CLoggerManager log;
    // The log folder is set only when LoadFile returns 0.
    if (log.LoadFile(u"TrayAgent", ProductUtility::GetPath(ProductUtility::kConfigFolder,
                                                           u"QarnLogger.xml")) == 0)
        log.SetPath(ProductUtility::GetPath(ProductUtility::kLogFolder));

    if (!MayRun()) return 0;
    // Readiness is read once here and used both for the startup delay and for starting the
    // plug-ins.
    const bool ready = ProductUtility::IsReady(0) == ProductUtility::kReady;
    std::optional<TrayConfig> config = ReadTrayConfig(
        ProductUtility::GetPath(ProductUtility::kConfigFolder, u"QarnTSRConfig.xml"));
    // A configuration that cannot be read ends with status 0 and no message box, leaving only the
    // log line.
    if (!config) {
        log.Info("the tray configuration cannot be read");
        return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("TrayAgent"));
    // XApp lives from here to DeleteInstance below. Each path through the try, including the two
    // catches, reaches that call.
    XApp::InitInstance();
    int exitCode = 0;
    // The host is declared outside the try, so Stop below also runs after an exception.
    PluginHost plugins;
    try {
        const std::u16string layout =
            ProductUtility::GetPath(ProductUtility::kLayoutFolder, u"FrameLayout.XML");
        const std::u16string language = ProductUtility::GetPath(
            ProductUtility::kLanguageFolder, ProductUtility::GetUserDefaultLang());
        // An empty layout path, an empty language path or a failed load all raise TrayFailure
        // carrying the broken-installation text.
        if (layout.empty() || language.empty() || !CFrameMgr::LoadFile(layout, language))
            throw TrayFailure(kOperationError);

        if (ready && config->delayMs > 0) QThread::msleep(config->delayMs);
        // If a plug-in refuses, no icon appears and the resident ends with status 0.
        if (!plugins.Start(config->plugins, ready)) {
            log.Info("a plug-in refused to start");
        } else {
            std::u16string name = ProductUtility::GetName(ProductUtility::kProductName, false);
            if (name.empty()) name = u"Tarvos";
            StatusNotifier notifier(QString::fromStdU16String(name),
                                    QString::fromLatin1(kDefaultIconName));
            FrameMenuWindows windows;
            // The configuration is moved into the agent and is not touched after this point.
            TrayAgent agent(std::move(*config), plugins, notifier, &windows);
            // The windows need the agent before anything opens them, because
            // FrameMenuWindows::Open does nothing without it.
            windows.Attach(agent);
            // The agent's finished signal ends the loop, and its code becomes the value exec
            // returns.
            QObject::connect(&agent, &TrayAgent::finished, qApp,
                             [](int code) { QCoreApplication::exit(code); });
            if (!agent.Open()) throw TrayFailure(kOperationError);
            exitCode = QCoreApplication::exec();
            // Windows are destroyed while the agent and notifier are still in scope.
            windows.CloseAll();
        }
    } catch (const TrayFailure& failure) {
        log.Error(failure.what());
        // A TrayFailure shows its own text. Any other exception logs its text but shows the
        // generic one.
        ShowFailure(failure.what());
        exitCode = 1;
    } catch (const std::exception& error) {
        log.Error(error.what());
        ShowFailure(kOperationError);
        exitCode = 1;
    }
    XApp::DeleteInstance();
    // Readiness is read again at stop, since it may have changed while the resident ran.
    plugins.Stop(ProductUtility::IsReady(0) == ProductUtility::kReady);
    return exitCode;
}

}  // namespace
}  // namespace tarvos::trayagent

int main(int argc, char** argv) {
    // The filter is registered before anything else, so even the "/run" path is covered.
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    if (argc > 1 && tarvos::trayagent::IsRunArgument(argv[1]))
        return tarvos::trayagent::RestartFromProduct();
    try {
        return tarvos::trayagent::RunResident();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TrayAgent: %s\n", error.what());
        return 1;
    }
}
