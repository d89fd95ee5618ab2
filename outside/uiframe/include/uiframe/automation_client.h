#pragma once
// The client of the UI automation channel (protocol in outside/uiframe/README.md), for tests of
// programs that show windows: connect to the socket a program serves (TARVOS_UI_AUTOMATION), then
// drive its windows and controls by object name. Texts are UTF-8. No Qt needed.
//
// Every call answers false / nullopt on failure; LastError() tells why (the program's answer,
// a time-out, a lost connection).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace uiframe {

struct MessageBoxState {
    std::string text;
    std::string caption;
    std::string icon;  // "none", "information", "warning", "error", "question"
    std::vector<int>
        buttons;  // IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5, IDYES 6, IDNO 7
};

// A control as the program reports it (ids are object names).
struct ControlState {
    std::string id;
    std::string role;  // "label", "picture", "button", "check", "radio", "edit", "password", ...
    std::string name;  // accessible name
    bool visible = false;
    bool enabled = false;
    bool focusable = false;
};

struct ControlContrastState {
    std::string id;
    double ratio = 0;
};

class AutomationClient {
public:
    AutomationClient() = default;
    ~AutomationClient();
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    // Connects, retrying while the program has not started serving yet.
    bool Connect(const std::string& socketPath, std::chrono::milliseconds timeout);
    bool Connected() const { return socket_.valid(); }
    // The process serving the channel (from the socket's peer credentials); -1 when unconnected.
    int PeerProcess() const;
    const std::string& LastError() const { return error_; }

    std::optional<std::vector<std::string>> Windows();
    // A visible window of that object name (or one holding a page of that frame) appears.
    bool WaitForWindow(const std::string& window, std::chrono::milliseconds timeout);
    // No visible window of that name is left.
    bool WaitForWindowGone(const std::string& window, std::chrono::milliseconds timeout);

    // Replaces an edit's text as a paste would (cut to the edit's limit).
    bool SetText(const std::string& window, const std::string& control, const std::string& text);
    // Types the text key by key into the control (characters the edit refuses are dropped).
    bool TypeText(const std::string& window, const std::string& control, const std::string& text);
    bool Click(const std::string& window, const std::string& control);
    // "Enter", "Esc", "Tab", "BackTab", "Space", "Up", "Down" to the window's focused control.
    bool PressKey(const std::string& window, const std::string& key);
    // Picks an entry of a combo box or a row of a list as the user would.
    bool Select(const std::string& window, const std::string& control, int index);
    // Closes the window as its close button does.
    bool CloseWindow(const std::string& window);
    // Tells the window's program of a session change (WTS_ code, e.g. 7 for a lock).
    bool SessionChange(const std::string& window, int code);

    // A control's text (a password edit answers the dots it shows); without a control, the
    // window's title.
    std::optional<std::string> Text(const std::string& window, const std::string& control = {});
    // Without a control: whether the window is shown.
    std::optional<bool> IsVisible(const std::string& window, const std::string& control = {});
    std::optional<bool> IsEnabled(const std::string& window, const std::string& control);
    // Combo or list index (-1 none), check state 0/1, slider or progress value.
    std::optional<int> Selection(const std::string& window, const std::string& control);

    // The message box on screen: nullopt on failure, an empty optional inside for none.
    std::optional<std::optional<MessageBoxState>> MessageBox();
    std::optional<MessageBoxState> WaitForMessageBox(std::chrono::milliseconds timeout);
    bool AnswerMessageBox(int id);

    // The window's title; the control that has the window's focus (empty when none).
    std::optional<std::string> Title(const std::string& window);
    std::optional<std::string> FocusedControl(const std::string& window);
    // The window's controls in their default Tab order.
    std::optional<std::vector<ControlState>> Controls(const std::string& window);
    // Shown controls whose text does not fit them.
    std::optional<std::vector<std::string>> ClippedControls(const std::string& window);
    // Text/background contrast of each shown, enabled control with text.
    std::optional<std::vector<ControlContrastState>> Contrast(const std::string& window);
    // Switches the program's colour scheme: "light" or "dark".
    bool SetColorScheme(const std::string& scheme);

    // Saves a PNG picture of the window (absolute path, written by the program).
    bool Screenshot(const std::string& window, const std::string& path);

private:
    std::optional<std::vector<std::string>> Call(const std::vector<std::string>& request,
                                                 std::chrono::milliseconds timeout);
    bool CallOk(const std::vector<std::string>& request,
                std::chrono::milliseconds timeout = kDefaultTimeout);
    std::optional<MessageBoxState> ParseBox(const std::vector<std::string>& answer);
    void Disconnect();

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    tarvos::platform::UniqueFd socket_;
    std::string buffered_;
    std::string error_;
};

}  // namespace uiframe
