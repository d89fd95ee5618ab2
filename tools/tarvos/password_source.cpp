#include "password_source.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "interrupt.h"
#include "platform/unique_fd.h"

namespace tarvos::cli {
namespace {

using FileDescriptor = platform::UniqueFd;

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) {
            throw PasswordUnavailable(std::string("cannot control the terminal: ") +
                                      std::strerror(errno));
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
            throw PasswordUnavailable(std::string("cannot turn terminal echo off: ") +
                                      std::strerror(errno));
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() { ::tcsetattr(fd_, TCSANOW, &saved_); }

private:
    int fd_;
    termios saved_{};
};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(size_t(written));
    }
}

enum class LineEnd { kNewline, kEndOfInput };

// Blocks SIGINT for its lifetime, so that a Ctrl-C between checking the flag and starting to wait
// stays pending instead of going unnoticed.
class InterruptHeldBack {
public:
    InterruptHeldBack() {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &previous_);
    }
    InterruptHeldBack(const InterruptHeldBack&) = delete;
    InterruptHeldBack& operator=(const InterruptHeldBack&) = delete;
    ~InterruptHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_{};
};

// Waits until fd has input; throws Cancelled when Ctrl-C comes first (or came already).
void WaitForInput(int fd) {
    for (;;) {
        const InterruptHeldBack heldBack;
        ThrowIfInterrupted();
        pollfd ready{fd, POLLIN, 0};
        // ppoll lets the held-back SIGINT in only while it waits.
        if (::ppoll(&ready, 1, nullptr, &heldBack.previous()) >= 0) return;
        if (errno != EINTR) return;  // the read that follows reports the error
    }
}

// Reads one line byte by byte (so nothing past it is consumed or buffered elsewhere) into a
// secret. A line longer than kMaxPasswordBytes is refused. Ctrl-C during the read cancels.
SecretPassword ReadSecretLine(int fd, std::string_view source, LineEnd* end) {
    SecretPassword line(kMaxPasswordBytes);
    bool tooLong = false;
    *end = LineEnd::kEndOfInput;
    for (;;) {
        WaitForInput(fd);
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0) {
            if (errno == EINTR) {
                ThrowIfInterrupted();
                continue;
            }
            throw PasswordUnavailable("cannot read the password from " + std::string(source) +
                                      ": " + std::strerror(errno));
        }
        if (got == 0) break;
        if (c == '\n') {
            *end = LineEnd::kNewline;
            break;
        }
        if (!line.Append(c)) tooLong = true;
        c = 0;
    }
    if (tooLong) {
        throw PasswordUnavailable("the password from " + std::string(source) + " is longer than " +
                                  std::to_string(kMaxPasswordBytes) + " bytes");
    }
    // A file written on Windows ends its lines with CR LF.
    if (!line.empty() && line.view().back() == '\r') line.RemoveLast();
    return line;
}

SecretPassword ReadPasswordFile(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        throw PasswordUnavailable("cannot open the password file " + path.string() + ": " +
                                  std::strerror(errno));
    }
    LineEnd end{};
    SecretPassword password = ReadSecretLine(file.get(), "the password file", &end);
    if (password.empty()) {
        throw PasswordUnavailable("the first line of the password file " + path.string() +
                                  " is empty");
    }
    return password;
}

SecretPassword PromptOnTerminal(int terminal, std::string_view prompt) {
    LineEnd end{};
    SecretPassword password = [&] {
        const EchoOff echoOff(terminal);
        // The prompt goes out only once echo is off, so nothing typed after it can show.
        WriteAll(terminal, prompt);
        return ReadSecretLine(terminal, "the terminal", &end);
    }();
    WriteAll(terminal, "\n");
    if (password.empty()) {
        throw PasswordUnavailable(end == LineEnd::kEndOfInput ? "no password was entered"
                                                              : "the password is empty");
    }
    return password;
}

SecretPassword AskTerminal(PasswordPurpose purpose, const PasswordPrompt& prompt) {
    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.valid()) {
        throw PasswordUnavailable(
            "there is no terminal to ask the password on; give it with --password-file FILE");
    }
    SecretPassword password = PromptOnTerminal(terminal.get(), std::string(prompt.label) + ": ");
    if (purpose == PasswordPurpose::kProtect) {
        std::string repeat = "Repeat " + std::string(prompt.label) + ": ";
        if (!prompt.label.empty()) repeat[7] = char(std::tolower(uint8_t(repeat[7])));
        const SecretPassword repeated = PromptOnTerminal(terminal.get(), repeat);
        if (!(repeated == password)) {
            throw PasswordUnavailable("the passwords do not match; " +
                                      std::string(prompt.untouched));
        }
    }
    return password;
}

}  // namespace

SecretPassword ObtainPassword(const std::optional<std::filesystem::path>& passwordFile,
                              PasswordPurpose purpose, const PasswordPrompt& prompt) {
    return passwordFile ? ReadPasswordFile(*passwordFile) : AskTerminal(purpose, prompt);
}

}  // namespace tarvos::cli
