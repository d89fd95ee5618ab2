/*
 * Carries out the server-side work behind AuthGate's methods. Each Authentication variant first
 * checks that the product is ready for some account, creates a UI application if the process lacks
 * one, and loads the frame layout and language. It then shows the modal authentication dialog and
 * maps the dialog's end code into a MethodOutcome. While a named marker exists, a new dialog
 * request warns and returns result 1 instead. AuthenticationTerminate sets the named event for a
 * callback kind. AuthenticationEx2 stores its file path in mutex-guarded state, which
 * VerifyPassword reads later.
 */
#include "auth_methods.h"

#include <openssl/crypto.h>

#include <mutex>

#include "auth_context.h"
#include "authentication_dialog.h"
#include "callback_events.h"
#include "list_file.h"
#include "password_checks.h"
#include "platform/accounts.h"
#include "platform/kernel_objects.h"
#include "platform/process.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "produtil/win_account_info_utility.h"
#include "protected_folders.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace tarvos::authgate {
namespace {

constexpr uint32_t kDialogStyle = 0x00CA0000;  // caption, system menu, minimize box
constexpr size_t kTitleLimit = 259;
constexpr int32_t kLastEndCode = 11;

// The path last given to AuthenticationEx2, for the password provider.
std::mutex providerPathMutex;
// Written by AuthenticationEx2 and read by VerifyPassword only under providerPathMutex, so
// concurrent calls always see a whole string.
std::u16string providerPath;

void RememberProviderPath(const std::u16string& path) {
    const std::lock_guard lock(providerPathMutex);
    providerPath = path;
}

std::u16string ProductName() {
    return ProductUtility::GetName(0, false);
}

void Warn(long owner, std::u16string_view key) {
    const std::u16string text = CAgent::LangText(key);
    const std::u16string title = ProductName();
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_ICONWARNING);
}

// Makes the UI application when the process has none yet, and ends it again afterwards.
class UiApplication {
public:
    // Only an application made here is deleted later, so an application the host already had
    // outlives the call.
    UiApplication() {
        if (XApp::GetInstance() == nullptr) {
            XApp::InitInstance();
            made_ = true;
        }
    }
    ~UiApplication() {
        if (made_) XApp::DeleteInstance();
    }
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

private:
    bool made_ = false;
};

bool LoadLayout() {
    const std::u16string layout = ProductUtility::GetPath(5, u"FrameLayout.XML");
    const std::u16string language =
        ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang());
    // If either path is empty, the frame manager is never asked to load, and the call reports
    // failure.
    return !layout.empty() && !language.empty() && CFrameMgr::LoadFile(layout, language);
}

// The account of the active console session's user: the owner of a process of that session (the
// session's logon processes belong to its user), or nothing when the session has none.
std::u16string ConsoleUserSid() {
    const uint32_t session = platform::ActiveConsoleSessionId();
    // Session 0 is treated as having no console user, which gives an empty account.
    if (session == 0) return {};
    try {
        // The first process in the session whose uid maps to an account decides the result. A
        // snapshot or lookup that throws gives an empty account.
        for (const platform::ProcessEntry& process : platform::ProcessSnapshot()) {
            if (process.sessionId != session) continue;
            if (const auto account = platform::AccountByUid(process.uid)) {
                return platform::Utf8ToWide(account->sid);
            }
        }
    } catch (const std::exception&) {
        // No session user can be found.
    }
    return {};
}

struct DialogRequest {
    long owner = 0;
    long messageOwner = 0;  // owner of the "another dialog is open" message
    int32_t identifier = -1;
    int32_t kind = 0;
    std::u16string title;
};

// Shows the dialog for a context (the layout is loaded) and fills the outcome.
void ShowDialog(const DialogRequest& request, AuthContext& context, MethodOutcome& outcome) {
    // The marker lives for all of ShowDialog, including the modal loop, so a concurrent call finds
    // it existing.
    SingletonUtility marker(u"_AuthGateCom_IAuthGate_", true);
    if (marker.IsExist()) {
        Warn(request.messageOwner, u"OtherInstanceRunning");
        outcome.result = 1;
        return;
    }
    AuthenticationXWnd dialog(context);
    // -1 means no identifier was given, so the current thread's id is used instead.
    dialog.SetIdentifier(request.identifier == -1 ? int32_t(platform::CurrentThreadId())
                                                  : request.identifier);
    dialog.SetOwner(request.owner);
    dialog.SetCallbackKind(request.kind);
    const long end = dialog.DoModal2(u"Authentication", request.owner, request.title.c_str(),
                                     nullptr, kDialogStyle);
    // Copying the dialog's context back is how the caller reads the password and type the dialog
    // accepted.
    context = dialog.context();
    // End codes 1 to 11 pass through: 11 (accepted password) gives result 0 with endCode 11. Codes
    // of 0 or less, or above 11, give result 1 with endCode 0.
    if (end >= 1 && end <= kLastEndCode) {
        outcome.result = 0;
        outcome.endCode = int32_t(end);
    } else {
        outcome.result = 1;
        outcome.endCode = 0;
    }
}

}  // namespace

MethodOutcome AuthenticationTerminate(int32_t kind) {
    MethodOutcome outcome;
    // Negative kinds return the default outcome without touching any event.
    if (kind < 0) return outcome;
    try {
        // A failure to open or set the event is swallowed, and the call still reports 0.
        platform::Event::Open(CallbackEventName(kind)).Set();
    } catch (const std::exception&) {
        // Nobody waits for that kind.
    }
    outcome.result = 0;
    return outcome;
}

MethodOutcome Authentication(long owner, int32_t identifier) {
    MethodOutcome outcome;
    AuthContext context;
    context.accountSid = WinAccountInfoUtility::GetCurrentAccountSID();
    if (ProductUtility::IsReady(context.accountSid) != 0) {
        // 10 is returned before any UI is made, so an unready product never shows a dialog.
        outcome.result = 10;
        return outcome;
    }
    const UiApplication application;
    if (!LoadLayout()) return outcome;
    // Here the busy warning is owned by the caller's window; AuthenticationEx and
    // AuthenticationSecurity pass 0 as its owner.
    ShowDialog({owner, owner, identifier, 0, ProductName()}, context, outcome);
    outcome.password = context.password;
    outcome.passwordType = context.passwordType;
    return outcome;
}

MethodOutcome AuthenticationEx(long owner, int32_t kind, int32_t identifier) {
    MethodOutcome outcome;
    if (ProductUtility::IsReady(0) != 0) {
        outcome.result = 10;
        return outcome;
    }
    const UiApplication application;
    if (!LoadLayout()) return outcome;
    AuthContext context;
    // Unlike Authentication and AuthenticationEx2, only result and endCode reach the outcome; the
    // password stays in the local context.
    ShowDialog({owner, 0, identifier, kind, ProductName()}, context, outcome);
    return outcome;
}

MethodOutcome AuthenticationSecurity(long owner, const std::u16string* caption,
                                     int32_t captionLength, int32_t kind, int32_t identifier) {
    MethodOutcome outcome;
    if (kind < 0) return outcome;
    // The product must be ready for the user of the active console session.
    if (ProductUtility::IsReady(ConsoleUserSid()) != 0) {
        outcome.result = 10;
        return outcome;
    }
    const UiApplication application;
    if (!LoadLayout()) return outcome;
    std::u16string title = ProductName();
    // The caption replaces the product name only when captionLength is positive and at least the
    // string's size. It is then cut to 259 characters; for example, a 300-character caption with
    // length 300 keeps its first 259.
    if (caption != nullptr && captionLength > 0 && size_t(captionLength) >= caption->size()) {
        title = caption->substr(0, kTitleLimit);
    }
    AuthContext context;
    ShowDialog({owner, 0, identifier, kind, title}, context, outcome);
    return outcome;
}

MethodOutcome AuthenticationEx2(long owner, const std::u16string& file, int32_t identifier) {
    MethodOutcome outcome;
    AuthContext context;
    context.accountSid = WinAccountInfoUtility::GetCurrentAccountSID();
    context.hasFileList = true;
    context.listPath = file;
    if (ProductUtility::IsReady(context.accountSid) != 0) {
        outcome.result = 10;
        return outcome;
    }
    const UiApplication application;
    if (!LoadLayout()) {
        outcome.result = 10;
        return outcome;
    }
    // The test ignores case, so SETUP.EXE counts, while names shorter than 4 characters never do.
    const bool executable =
        file.size() >= 4 &&
        platform::EqualsIgnoringCase(std::u16string_view(file).substr(file.size() - 4), u".exe");
    if (executable) {
        // An executable inside a protected folder gets a warning and result 19, and no dialog is
        // shown.
        if (ProtectedFolders::Build().Contains(file)) {
            Warn(owner, u"CRYPTMSG_SYSFILE");
            outcome.result = 19;
            return outcome;
        }
        // For an executable, the dialog reads a generated list instead of the given path. If the
        // list can't be written, the call gives result 10.
        const std::optional<std::u16string> list = WriteDecryptList(file);
        if (!list) {
            outcome.result = 10;
            return outcome;
        }
        context.listPath = *list;
    }
    // Recorded before the dialog is shown, for VerifyPassword to read.
    RememberProviderPath(file);
    ShowDialog({owner, owner, identifier, 0, ProductName()}, context, outcome);
    outcome.password = context.password;
    outcome.passwordType = context.passwordType;
    return outcome;
}

int32_t VerifyPassword(std::u16string_view password) {
    std::u16string path;
    {
        const std::lock_guard lock(providerPathMutex);
        // The path is copied under the lock and verified outside it, so the check never holds
        // providerPathMutex.
        path = providerPath;
    }
    return VerifyProviderPassword(password, path);
}

}  // namespace tarvos::authgate
