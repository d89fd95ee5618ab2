#pragma once
// The authentication dialog: frame "Authentication" with its password page "Tp_Auth_Keyboard".
// It ends with 11 when a password was accepted and 0 when the user cancelled or the dialog was
// told to close (session lock, console disconnect, the callback kind's event).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "auth_context.h"
#include "cancel_watcher.h"
#include "platform/window_messages.h"
#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

class QSocketNotifier;

namespace tarvos::authgate {

inline constexpr long kDialogAccepted = 11;
inline constexpr long kDialogCancelled = 0;

class AuthenticationXWnd;

class PasswordFactorXWnd : public XWnd, public CEventSink {
public:
    // Copies the context and, with a file list, reads (and deletes) the list file.
    PasswordFactorXWnd(AuthenticationXWnd& dialog, const AuthContext& context);

    void SetIdentifier(int32_t identifier) { identifier_ = identifier; }
    const AuthContext& context() const { return context_; }
    void CheckPassword();

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;

private:
    void ToggleHint();

    AuthenticationXWnd& dialog_;
    AuthContext context_;
    int32_t identifier_ = 0;
    std::vector<std::u16string> files_;
};

class AuthenticationXWnd : public XWnd, public CEventSink {
public:
    explicit AuthenticationXWnd(const AuthContext& context);
    ~AuthenticationXWnd() override;

    void SetIdentifier(int32_t identifier);
    void SetOwner(long owner) { owner_ = owner; }
    void SetCallbackKind(int32_t kind) { callbackKind_ = kind; }

    // The page's copy of the context: the accepted password and its type after the run.
    const AuthContext& context() const { return page_.context(); }

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;

private:
    void OnCreate();
    void ShowPasswordPage();
    // Session changes of the own session arrive as window messages while the dialog is open.
    void WatchSessionChanges();
    void ReadSessionMessages();

    PasswordFactorXWnd page_;
    int32_t identifier_ = 0;
    long owner_ = 0;
    int32_t callbackKind_ = 0;
    std::unique_ptr<CancelWatcher> watcher_;
    platform::TopLevelWindow sessionWindow_;
    std::unique_ptr<QSocketNotifier> sessionNotifier_;
};

}  // namespace tarvos::authgate
