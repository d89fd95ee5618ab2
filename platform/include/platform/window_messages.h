#pragma once
// Window messages between the processes of a session.
//
// Registered messages: RegisterWindowMessage gives every caller of the machine the same number for
// the same name (names compared ignoring case), from 0xC000 to 0xFFFF. The table is the file
// "windows/messages" under the machine root, one "number name" line per message, shared by every
// account and changed under an exclusive lock.
//
// Top-level windows: a window registered with RegisterTopLevelWindow is a Unix datagram socket in
// "windows/Session<N>/" under the machine root (N: the caller's session), with its class and title
// beside it. BroadcastMessage sends one datagram to every window of the caller's session; a
// window's owner reads them with Receive (or watches NativeHandle in its event loop).
//
// Failures throw SystemError (win_error.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvos::platform {

inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number of a registered message; kErrorInvalidParameter for an empty name,
// kErrorNotEnoughMemory once every number is taken.
uint32_t RegisterWindowMessage(std::u16string_view name);

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

// A registered top-level window: its receiving socket, removed with the object.
class TopLevelWindow {
public:
    TopLevelWindow() = default;
    ~TopLevelWindow();
    TopLevelWindow(TopLevelWindow&& other) noexcept;
    TopLevelWindow& operator=(TopLevelWindow&& other) noexcept;
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    bool valid() const { return fd_ >= 0; }
    const std::u16string& className() const { return className_; }
    const std::u16string& title() const { return title_; }
    // The socket's descriptor, readable when a message waits.
    int NativeHandle() const { return fd_; }

    // The next message, waiting up to timeoutMs (kInfinite waits for ever); nullopt on time-out.
    std::optional<WindowMessage> Receive(uint32_t timeoutMs);

private:
    friend TopLevelWindow RegisterTopLevelWindow(std::u16string_view, std::u16string_view);
    void Close() noexcept;

    int fd_ = -1;
    std::string socketPath_;
    std::string descriptionPath_;
    std::u16string className_;
    std::u16string title_;
};

TopLevelWindow RegisterTopLevelWindow(std::u16string_view className, std::u16string_view title);

// Sends the message to every registered window of the caller's session; the number of windows
// it reached. Windows whose owner is gone are skipped.
size_t BroadcastMessage(uint32_t message, uint64_t wParam, int64_t lParam);

// Sends the message to the caller's session's registered window of that class and title (each
// compared ignoring case), as a program posts to a window it found by name; false when the session
// has no such window or it could not be reached.
bool PostToTopLevelWindow(std::u16string_view className, std::u16string_view title,
                          uint32_t message, uint64_t wParam, int64_t lParam);

// WM_WTSSESSION_CHANGE: wParam is the session event (WTS_SESSION_LOCK 7, ...), lParam the session.
inline constexpr uint32_t kWmWtsSessionChange = 0x02B1;

// Sends the message to every registered window of a session: how the session's events reach its
// programs (the system account's relay of logind's signals posts them). Windows the caller may
// not write to are skipped; 0 when the session has no windows.
size_t PostSessionMessage(uint32_t sessionId, uint32_t message, uint64_t wParam, int64_t lParam);

}  // namespace tarvos::platform
