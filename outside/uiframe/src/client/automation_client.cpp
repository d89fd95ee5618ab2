/*
 * Client end of the automation channel. Connect opens a local socket, and Call sends a request of
 * a verb and its arguments as one encoded line. Call then reads one answer line whose first field
 * is "OK" on success; on failure the second field, if any, gives the reason. Each typed operation
 * builds its request, passes it through Call and turns the fields after "OK" into strings, numbers
 * or records. The socket and the received bytes not yet consumed (buffered_) are shared by all
 * calls; Disconnect resets both. error_ keeps why the last failing operation failed.
 */
#include "uiframe/automation_client.h"

#include <array>
#include <cstdlib>
#include <thread>

#include "platform/local_socket.h"
#include "platform/readiness.h"
#include "platform/socket_io.h"
#include "platform/win_error.h"
#include "protocol/line_codec.h"

namespace uiframe {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Number(int value) {
    return std::to_string(value);
}

// Accepts only when stoi consumed the whole text: "12" gives 12, while "12x" gives nullopt. Empty,
// non-numeric or out-of-range text makes stoi throw, which is caught and also gives nullopt.
std::optional<int> ParseNumber(const std::string& text) {
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

AutomationClient::~AutomationClient() {
    Disconnect();
}

void AutomationClient::Disconnect() {
    socket_.Reset();
    buffered_.clear();
}

// At least one attempt is made even with a zero timeout, then one every 20 ms until the deadline
// passes. A SystemError from ConnectLocalSocket ends at once without retrying.
bool AutomationClient::Connect(const std::string& socketPath, milliseconds timeout) {
    Disconnect();
    const auto deadline = Clock::now() + timeout;
    while (true) {
        try {
            socket_ = tarvos::platform::ConnectLocalSocket(socketPath);
        } catch (const tarvos::platform::SystemError&) {
            error_ = "socket path too long";
            return false;
        }
        if (socket_.valid()) return true;
        error_ = "nothing listens at " + socketPath;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

// Answers the whole decoded answer including its leading "OK", so callers read their results from
// index 1 on.
std::optional<std::vector<std::string>> AutomationClient::Call(
    const std::vector<std::string>& request, milliseconds timeout) {
    if (!socket_.valid()) {
        error_ = "not connected";
        return std::nullopt;
    }
    std::string line = protocol::EncodeLine(request);
    if (!tarvos::platform::SendAll(socket_.get(), line.data(), line.size())) {
        error_ = "connection lost";
        Disconnect();
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // A complete line already in the buffer is consumed before any read. Bytes after its
        // newline stay in buffered_ for the next call.
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::vector<std::string> answer =
                protocol::DecodeLine(std::string_view(buffered_).substr(0, end));
            buffered_.erase(0, end + 1);
            if (answer[0] == "OK") return answer;
            error_ = answer.size() > 1 ? answer[1] : "the program refused the request";
            return std::nullopt;
        }
        // A buffer past the line limit with no newline in it cannot become a valid answer, so the
        // connection is dropped.
        if (buffered_.size() > protocol::kMaxLineBytes) {
            error_ = "answer too long";
            Disconnect();
            return std::nullopt;
        }
        // Each wait lasts at most 1000 ms so the deadline is checked again between waits. With
        // 2500 ms left, the waits are 1000, 1000 and then about 500 ms.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // The answer may still come; a later call must not take it for its own.
            error_ = "no answer in time";
            Disconnect();
            return std::nullopt;
        }
        const std::array<int, 1> waited{socket_.get()};
        try {
            // Not ready within this slice: the loop recomputes the time left and waits again.
            if (!tarvos::platform::WaitReady(waited, int(std::min<long long>(left, 1000)))[0]) {
                continue;
            }
        } catch (const tarvos::platform::SystemError& failure) {
            error_ = std::string("wait: ") + failure.what();
            Disconnect();
            return std::nullopt;
        }
        char chunk[4096];
        const size_t got = tarvos::platform::ReceiveSome(socket_.get(), chunk, sizeof chunk);
        // Zero bytes received is taken as the peer having closed the socket.
        if (got == 0) {
            error_ = "connection lost";
            Disconnect();
            return std::nullopt;
        }
        buffered_.append(chunk, got);
    }
}

bool AutomationClient::CallOk(const std::vector<std::string>& request, milliseconds timeout) {
    return Call(request, timeout).has_value();
}

std::optional<std::vector<std::string>> AutomationClient::Windows() {
    auto answer = Call({"windows"}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return std::vector<std::string>(answer->begin() + 1, answer->end());
}

// The program waits up to timeout itself, and the client allows kDefaultTimeout more. A 5000 ms
// wait therefore lets the program's own answer arrive before Call gives up.
bool AutomationClient::WaitForWindow(const std::string& window, milliseconds timeout) {
    return CallOk({"wait", window, Number(int(timeout.count()))}, timeout + kDefaultTimeout);
}

bool AutomationClient::WaitForWindowGone(const std::string& window, milliseconds timeout) {
    return CallOk({"waitgone", window, Number(int(timeout.count()))}, timeout + kDefaultTimeout);
}

bool AutomationClient::SetText(const std::string& window, const std::string& control,
                               const std::string& text) {
    return CallOk({"settext", window, control, text});
}

bool AutomationClient::TypeText(const std::string& window, const std::string& control,
                                const std::string& text) {
    return CallOk({"type", window, control, text});
}

bool AutomationClient::Click(const std::string& window, const std::string& control) {
    return CallOk({"click", window, control});
}

bool AutomationClient::PressKey(const std::string& window, const std::string& key) {
    return CallOk({"key", window, key});
}

bool AutomationClient::Select(const std::string& window, const std::string& control, int index) {
    return CallOk({"select", window, control, Number(index)});
}

bool AutomationClient::CloseWindow(const std::string& window) {
    return CallOk({"close", window});
}

bool AutomationClient::SessionChange(const std::string& window, int code) {
    return CallOk({"session", window, Number(code)});
}

// With an empty control the request names only the window. An "OK" with no further field gives an
// empty string rather than nullopt.
std::optional<std::string> AutomationClient::Text(const std::string& window,
                                                  const std::string& control) {
    std::vector<std::string> request{"text", window};
    if (!control.empty()) request.push_back(control);
    auto answer = Call(request, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return answer->size() > 1 ? (*answer)[1] : std::string();
}

// An "OK" without a second field gives nullopt, as a failed call does. Only "1" counts as visible.
std::optional<bool> AutomationClient::IsVisible(const std::string& window,
                                                const std::string& control) {
    std::vector<std::string> request{"visible", window};
    if (!control.empty()) request.push_back(control);
    auto answer = Call(request, kDefaultTimeout);
    if (!answer || answer->size() < 2) return std::nullopt;
    return (*answer)[1] == "1";
}

std::optional<bool> AutomationClient::IsEnabled(const std::string& window,
                                                const std::string& control) {
    auto answer = Call({"enabled", window, control}, kDefaultTimeout);
    if (!answer || answer->size() < 2) return std::nullopt;
    return (*answer)[1] == "1";
}

std::optional<int> AutomationClient::Selection(const std::string& window,
                                               const std::string& control) {
    auto answer = Call({"selection", window, control}, kDefaultTimeout);
    if (!answer || answer->size() < 2) return std::nullopt;
    return ParseNumber((*answer)[1]);
}

// Needs at least six fields with "BOX" second. Fields 2 to 4 fill the state in order, and field 5
// holds comma-separated button IDs. Entries that are not numbers are skipped: "1,,2" gives {1, 2},
// and a trailing comma as in "1," ends the loop with {1}.
std::optional<MessageBoxState> AutomationClient::ParseBox(const std::vector<std::string>& answer) {
    if (answer.size() < 6 || answer[1] != "BOX") return std::nullopt;
    MessageBoxState box{answer[2], answer[3], answer[4], {}};
    size_t start = 0;
    const std::string& ids = answer[5];
    while (start < ids.size()) {
        size_t end = ids.find(',', start);
        if (end == std::string::npos) end = ids.size();
        if (auto id = ParseNumber(ids.substr(start, end - start))) box.buttons.push_back(*id);
        start = end + 1;
    }
    return box;
}

// The outer nullopt means the call itself failed; an inner nullopt means the program answered but
// reported no box.
std::optional<std::optional<MessageBoxState>> AutomationClient::MessageBox() {
    auto answer = Call({"msgbox"}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return ParseBox(*answer);
}

std::optional<MessageBoxState> AutomationClient::WaitForMessageBox(milliseconds timeout) {
    auto answer = Call({"waitmsgbox", Number(int(timeout.count()))}, timeout + kDefaultTimeout);
    if (!answer) return std::nullopt;
    return ParseBox(*answer);
}

bool AutomationClient::AnswerMessageBox(int id) {
    return CallOk({"answer", Number(id)});
}

bool AutomationClient::Screenshot(const std::string& window, const std::string& path) {
    return CallOk({"screenshot", window, path});
}

// -1 when there is no connection or the peer's process id cannot be learned.
int AutomationClient::PeerProcess() const {
    if (!socket_.valid()) return -1;
    const std::optional<uint32_t> peer = tarvos::platform::PeerProcessId(socket_.get());
    return peer ? int(*peer) : -1;
}

std::optional<std::string> AutomationClient::Title(const std::string& window) {
    auto answer = Call({"title", window}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return answer->size() > 1 ? (*answer)[1] : std::string();
}

std::optional<std::string> AutomationClient::FocusedControl(const std::string& window) {
    auto answer = Call({"focus", window}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return answer->size() > 1 ? (*answer)[1] : std::string();
}

// Call only returns an answer whose first field is "OK", so size() - 1 cannot wrap. Each control
// takes six fields, and the last three are flags where only "1" is true. For example, 13 fields
// give 2 controls, while 12 fields fail as malformed.
std::optional<std::vector<ControlState>> AutomationClient::Controls(const std::string& window) {
    constexpr size_t kFields = 6;
    auto answer = Call({"controls", window}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    if ((answer->size() - 1) % kFields != 0) {
        error_ = "malformed answer";
        return std::nullopt;
    }
    std::vector<ControlState> controls;
    for (size_t i = 1; i + kFields <= answer->size(); i += kFields) {
        const auto field = [&](size_t n) -> const std::string& { return (*answer)[i + n]; };
        controls.push_back(
            {field(0), field(1), field(2), field(3) == "1", field(4) == "1", field(5) == "1"});
    }
    return controls;
}

std::optional<std::vector<std::string>> AutomationClient::ClippedControls(
    const std::string& window) {
    auto answer = Call({"clipped", window}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    return std::vector<std::string>(answer->begin() + 1, answer->end());
}

// Fields after "OK" come in pairs of control id and ratio. strtod reads the leading number, so
// "4.5" gives 4.5. A ratio field that does not start with a number fails the whole answer.
std::optional<std::vector<ControlContrastState>> AutomationClient::Contrast(
    const std::string& window) {
    auto answer = Call({"contrast", window}, kDefaultTimeout);
    if (!answer) return std::nullopt;
    if ((answer->size() - 1) % 2 != 0) {
        error_ = "malformed answer";
        return std::nullopt;
    }
    std::vector<ControlContrastState> contrasts;
    for (size_t i = 1; i + 2 <= answer->size(); i += 2) {
        char* end = nullptr;
        const std::string& ratio = (*answer)[i + 1];
        const double value = std::strtod(ratio.c_str(), &end);
        if (end == ratio.c_str()) {
            error_ = "malformed answer";
            return std::nullopt;
        }
        contrasts.push_back({(*answer)[i], value});
    }
    return contrasts;
}

bool AutomationClient::SetColorScheme(const std::string& scheme) {
    return CallOk({"scheme", scheme});
}

}  // namespace uiframe
