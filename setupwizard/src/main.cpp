// SetupWizard.exe: the first-run wizard. No arguments: it sets the suite up for the calling
// account once (the product reports it not set up yet), then hands over to the console.

#include <QSocketNotifier>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "logutil/logger_manager.h"
#include "page_modules.h"
#include "platform/instance_marker.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "platform/window_messages.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "produtil/win_os_info_utility.h"
#include "produtil/win_privilege_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"
#include "wizard_config.h"
#include "wizard_dialog.h"

namespace sw = tarvos::setupwizard;
namespace platform = tarvos::platform;

namespace {

constexpr char16_t kHiddenWindow[] = u"Initial Wizard Hide Window";
constexpr char16_t kInstanceName[] = u"InitialSetupWizard.exe";
// The Windows version on which only built-in administrators may set the product up.
constexpr int kAdministratorsOnlyVersion = 8;

// Shown when the layout file or the language file cannot be located.
constexpr const char16_t* kOperationError = uiframe::kBrokenInstallationText;

void ShowMessage(std::u16string_view text, uint32_t icon) {
    const std::u16string message(text);
    const std::u16string title = ProductUtility::GetName(ProductUtility::kProductName, false);
    MessageBoxW(0, message.c_str(), title.c_str(), MB_OK | icon);
}

void ShowLanguageMessage(std::u16string_view key, uint32_t icon) {
    ShowMessage(CAgent::LangText(key), icon);
}

// Both the layout file and the file for the user's default language must resolve to a path before
// CFrameMgr is asked to load them.
bool LoadLayout() {
    const std::u16string layout =
        ProductUtility::GetPath(ProductUtility::kLayoutFolder, u"FrameLayout.XML");
    const std::u16string language = ProductUtility::GetPath(ProductUtility::kLanguageFolder,
                                                            ProductUtility::GetUserDefaultLang());
    if (layout.empty() || language.empty()) {
        ShowMessage(kOperationError, MB_ICONERROR);
        return false;
    }
    return CFrameMgr::LoadFile(layout, language);
}

bool AccountMaySetUp() {
    // Guests are always refused. On the administrators-only version the account must also be a
    // built-in local administrator; on every other version, all other accounts may set up.
    if (WinPrivilegeUtility::IsGuestsGroup()) return false;
    return WinOSInfoUtility::GetVersion() != kAdministratorsOnlyVersion ||
           WinPrivilegeUtility::IsBuildinLocalAdminGroup();
}

// The account's old user file stays beside the new one as "OldUser.dat".
void KeepOldUserFile() {
    const std::u16string folder = ProductUtility::GetPath(ProductUtility::kDataFolder);
    // Every failure here is silent: no data folder, no user.dat, or a failed rename. Passing
    // error_code keeps std::filesystem from throwing.
    if (folder.empty()) return;
    const std::filesystem::path from = platform::ToHostPath(folder + u"user.dat");
    std::error_code error;
    if (std::filesystem::exists(from, error)) {
        std::filesystem::rename(from, platform::ToHostPath(folder + u"OldUser.dat"), error);
    }
}

void SetUpLog(CLoggerManager& log) {
    const std::u16string config =
        ProductUtility::GetPath(ProductUtility::kConfigFolder, u"QarnLogger.xml");
    // The log folder is set only when loading the logger configuration returns 0.
    if (log.LoadFile(u"SetupWizard", config) == 0) {
        log.SetPath(ProductUtility::GetPath(ProductUtility::kLogFolder));
    }
}

// The wizard after the UI application is up; the process's exit code.
int RunWizard() {
    if (!LoadLayout()) return 1;
    if (!AccountMaySetUp()) {
        ShowLanguageMessage(u"Warn_msg_not_supp_limitedUser", MB_ICONWARNING);
        return 1;
    }
    // Using optional lets the constructor's exception be caught while the marker stays alive for
    // the rest of the function. If the marker already exists, the wizard ends quietly with 0.
    std::optional<SingletonUtility> marker;
    try {
        marker.emplace(kInstanceName, true);
    } catch (const ExceptionUtility&) {
        return 1;
    }
    if (marker->IsExist()) return 0;
    // The wizard runs only while the product reports that setup has not run yet; any other state
    // exits with 0.
    if (ProductUtility::IsReady(false) != ProductUtility::kSetupNotRun) return 0;
    KeepOldUserFile();

    sw::WizardHost host;
    host.moduleFolder = sw::ModuleFolder();
    const std::optional<sw::WizardConfig> config = sw::ReadWizardConfig(sw::WizardConfigPath());
    if (!config) {
        // Without its configuration the wizard has no pages to show.
        ShowLanguageMessage(u"InstallError", MB_ICONERROR);
        return 1;
    }
    host.config = *config;
    // Pages not found in the module folder are dropped before the before-checks run.
    sw::DropUnavailablePages(host.config, host.moduleFolder);
    if (!sw::RunBeforeChecks(host.config.beforeChecks, host.moduleFolder)) {
        ShowLanguageMessage(u"UnknownError", MB_ICONWARNING);
        return 1;
    }

    // This second marker uses the same name. Its release is handed to the dialog through
    // host.releaseInstanceMutex, which captures instance by reference and is only meaningful while
    // this function is running.
    auto instance = std::make_unique<platform::InstanceMarker>(kInstanceName);
    if (instance->AlreadyHeld()) {
        ShowLanguageMessage(u"Only_one_enroll_Warm", MB_ICONWARNING);
        return 1;
    }
    host.releaseInstanceMutex = [&instance] { instance.reset(); };

    CLoggerManager log;
    SetUpLog(log);
    host.log = &log;
    // If the account's folders cannot be made, this is logged but the wizard still runs.
    if (!ProductUtility::Initial()) log.Error("the account's product folders could not be made");

    sw::CInitialDialog dialog(host);
    // Session changes reach the session's windows through the hidden window; they end the wizard.
    platform::TopLevelWindow hidden;
    // Without the hidden window the wizard still runs, just without session-change notices.
    try {
        hidden = platform::RegisterTopLevelWindow(kHiddenWindow, kHiddenWindow);
    } catch (const platform::SystemError& error) {
        log.Error(std::string("no hidden window: ") + error.what());
    }
    std::unique_ptr<QSocketNotifier> notices;
    if (hidden.valid()) {
        notices = std::make_unique<QSocketNotifier>(hidden.NativeHandle(), QSocketNotifier::Read);
        QObject::connect(notices.get(), &QSocketNotifier::activated, [&hidden, &dialog] {
            // Each time the notifier fires, every pending message is drained with a zero timeout.
            // Only session changes are forwarded, and only while the dialog window still exists.
            while (const auto message = hidden.Receive(0)) {
                if (message->message == platform::kWmWtsSessionChange && dialog.IsWindow()) {
                    dialog.NotifySessionChange(static_cast<int>(message->wParam),
                                               static_cast<int>(message->lParam));
                }
            }
        });
    }
    // This blocks until the wizard ends. Its result is only logged, and the process exits with 0.
    const long end = dialog.Run();
    log.Info("the wizard ended with " + std::to_string(end));
    return 0;
}

}  // namespace

int main() {
    // XApp is set up before RunWizard and torn down after it, even when a std::exception escapes;
    // that case gives exit code 1.
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    XApp::InitInstance();
    int code = 1;
    try {
        code = RunWizard();
    } catch (const std::exception&) {
        code = 1;
    }
    XApp::DeleteInstance();
    return code;
}
