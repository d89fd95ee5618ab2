// MgrConsole.exe: the suite's management console. Without arguments it shows the console window;
// with "<library> <export>" it calls that export of a library of its own folder and ends.

#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>

#include "console_config.h"
#include "console_ticket.h"
#include "console_window.h"
#include "entry_runner.h"
#include "logutil/logger_manager.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/window_messages.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace mc = tarvos::mgrconsole;
namespace platform = tarvos::platform;

namespace {

// The console's hidden window: a second console finds the running one by it.
constexpr char16_t kHiddenWindow[] = u"18Console Hide Window";
constexpr char16_t kProgramMarker[] = u"MgrConsole.exe";
// Asks the running console to bring its window to the front.
constexpr uint32_t kActivateMessage = 0x0401;

constexpr const char16_t* kOperationError = uiframe::kBrokenInstallationText;

std::u16string ProductName() {
    return ProductUtility::GetName(ProductUtility::kProductName, false);
}

void ShowMessage(std::u16string_view text, uint32_t icon) {
    const std::u16string message(text);
    MessageBoxW(0, message.c_str(), ProductName().c_str(), MB_OK | icon);
}

void ShowLanguageMessage(std::u16string_view key, uint32_t icon) {
    ShowMessage(CAgent::LangText(key), icon);
}

bool LoadLayout() {
    const std::u16string layout =
        ProductUtility::GetPath(ProductUtility::kLayoutFolder, u"FrameLayout.XML");
    const std::u16string language = ProductUtility::GetPath(ProductUtility::kLanguageFolder,
                                                            ProductUtility::GetUserDefaultLang());
    return !layout.empty() && !language.empty() && CFrameMgr::LoadFile(layout, language);
}

void SetUpLog(CLoggerManager& log) {
    const std::u16string config =
        ProductUtility::GetPath(ProductUtility::kConfigFolder, u"QarnLogger.xml");
    // LoadFile names the log's module even when it finds no configuration to read.
    if (log.LoadFile(u"MgrConsole", config) == 0) {
        log.SetPath(ProductUtility::GetPath(ProductUtility::kLogFolder));
    }
}

std::u16string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return platform::Utf8ToWide(line);
}

// The console after the single-instance checks: its answer is the process's exit code.
int RunConsole(const std::u16string& commandLine, platform::TopLevelWindow& hidden) {
    if (!LoadLayout()) {
        ShowMessage(kOperationError, MB_ICONERROR);
        return 1;
    }
    CLoggerManager log;
    SetUpLog(log);
    if (!ProductUtility::IsReBootAfterInstall(true)) {
        ShowLanguageMessage(u"UnknownError", MB_ICONWARNING);
        return 1;
    }
    if (ProductUtility::IsReady(true) != ProductUtility::kReady) return 0;

    mc::ConsoleTicket ticket;
    mc::RunnerHost host;
    host.ownFolder = platform::ModuleFolder(&ShowMessage).value_or(std::filesystem::path());
    host.ticket = &ticket;
    host.log = &log;
    host.installError = [] { ShowLanguageMessage(u"InstallError", MB_ICONERROR); };

    const std::optional<mc::ConsoleConfig> config = mc::ReadConsoleConfig(mc::ConsoleConfigPath());
    if (!config) {
        ShowLanguageMessage(u"InstallError", MB_ICONERROR);
        return 1;
    }
    if (!mc::PassStartupChecks(host, config->checks)) return 0;
    ticket.Fetch(kProgramMarker);

    if (!commandLine.empty()) return mc::RunCommandLine(host, commandLine) ? 0 : 1;

    mc::ConsoleWindow window(host);
    std::unique_ptr<QSocketNotifier> activation;
    if (hidden.valid()) {
        activation =
            std::make_unique<QSocketNotifier>(hidden.NativeHandle(), QSocketNotifier::Read);
        QObject::connect(activation.get(), &QSocketNotifier::activated, [&hidden, &window, &log] {
            while (const auto message = hidden.Receive(0)) {
                if (message->message == kActivateMessage && window.IsWindow()) {
                    window.BringToFront();
                    log.Info("another console asked for this one: brought to the front");
                }
            }
        });
    }
    window.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    const std::u16string commandLine = CommandLine(argc, argv);

    // One console per account: a second one brings the first to the front and ends.
    std::optional<SingletonUtility> marker;
    try {
        marker.emplace(kProgramMarker, true);
    } catch (const ExceptionUtility&) {
        return 1;
    }
    if (marker->IsExist()) {
        try {
            platform::PostToTopLevelWindow(kHiddenWindow, kHiddenWindow, kActivateMessage, 0, 0);
        } catch (const platform::SystemError&) {
        }
        return 0;
    }
    platform::TopLevelWindow hidden;
    try {
        hidden = platform::RegisterTopLevelWindow(kHiddenWindow, kHiddenWindow);
    } catch (const platform::SystemError&) {
        // Without it a second console cannot reach this one; the console still works.
    }

    XApp::InitInstance();
    const int exitCode = RunConsole(commandLine, hidden);
    XApp::DeleteInstance();
    return exitCode;
}
