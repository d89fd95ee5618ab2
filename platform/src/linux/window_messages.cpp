/*
 * Carries window messages between processes of the machine as Unix datagrams. Each top-level
 * window is a socket with a random 24-character hex name in its session's folder under the machine
 * root, beside a .window file holding its class and title. Posting scans those descriptions, then
 * sends a fixed-size Datagram to the matching .sock; broadcasting sends to every socket of a
 * session. Registered message numbers live in one flock-guarded text table shared by all sessions.
 * Sockets are addressed through /proc/self/fd of an opened folder, so long machine-root paths
 * still fit.
 */
#include "platform/window_messages.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/accounts.h"
#include "platform/kernel_objects.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

// Everyone may create entries, but the sticky bit lets only an entry's owner or root remove or
// rename it.
constexpr mode_t kSharedFolderMode = 01777;
constexpr char kSocketEnding[] = ".sock";
constexpr char kDescriptionEnding[] = ".window";

// Makes a folder shared by every account of the machine (sticky, like /tmp); refuses a symbolic
// link or anything but a folder in its place.
void EnsureSharedFolder(const std::filesystem::path& folder) {
    // A new folder gets chmod again because mkdir's mode is masked by the umask; an existing one
    // keeps its mode.
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) {
        ::chmod(folder.c_str(), kSharedFolderMode);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "mkdir", folder.string());
    }
    struct stat info {};
    // lstat rather than stat, so a symbolic link in the folder's place fails the S_ISDIR check
    // instead of being followed.
    if (::lstat(folder.c_str(), &info) != 0) ThrowErrno(errno, "lstat", folder.string());
    if (!S_ISDIR(info.st_mode)) {
        throw SystemError(kErrorAccessDenied, "not a folder: " + folder.string());
    }
}

std::filesystem::path WindowsFolder() {
    const auto folder = MachineRoot() / "windows";
    EnsureSharedFolder(folder);
    return folder;
}

std::filesystem::path SessionFolder() {
    const auto folder = WindowsFolder() / ("Session" + std::to_string(CurrentSessionId()));
    EnsureSharedFolder(folder);
    return folder;
}

// A socket address that reaches `name` in the folder open as `folderFd`, whatever the folder's
// length: through the process's own descriptor link.
sockaddr_un AddressIn(int folderFd, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is small; going through the descriptor's /proc link keeps the address short however
    // deep the machine root lies, and reaches the folder that was opened and checked.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (path.size() >= sizeof(address.sun_path)) {
        throw SystemError(kErrorFilenameExcedRange, "socket name too long: " + name);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UniqueFd OpenFolder(const std::filesystem::path& folder) {
    // O_NOFOLLOW and O_DIRECTORY refuse a link or non-folder as the last component.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) ThrowErrno(errno, "open", folder.string());
    return fd;
}

std::string RandomName() {
    // Twelve random bytes become 24 lowercase hex characters, high nibble first.
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "no random bytes for a window name");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char b : bytes) {
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    return name;
}

// The wire form of one message: 24 bytes with no padding, as each field sits at a multiple of its
// own size; Receive drops datagrams of any other length.
struct Datagram {
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};

}  // namespace

// Returns the number a name already has, compared ignoring case, or appends the next free one. The
// exclusive flock lasts until `table` closes on return, so concurrent registrations of one name
// agree.
uint32_t RegisterWindowMessage(std::u16string_view name) {
    if (name.empty()) throw SystemError(kErrorInvalidParameter, "empty message name");
    const auto tablePath = WindowsFolder() / "messages";
    UniqueFd table(::open(tablePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!table.valid()) ThrowErrno(errno, "open", tablePath.string());
    ::fchmod(table.get(), 0666);  // the first caller's umask must not close it to the others
    while (::flock(table.get(), LOCK_EX) != 0) {
        if (errno != EINTR) ThrowErrno(errno, "flock", tablePath.string());
    }
    std::string contents;
    char buffer[4096];
    for (ssize_t n; (n = ::read(table.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "read", tablePath.string());
        }
        contents.append(buffer, size_t(n));
    }
    // Starting one below the range makes an empty table hand out kFirstRegisteredMessage; a table
    // holding first and first+1 hands out first+2.
    uint32_t highest = kFirstRegisteredMessage - 1;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const uint32_t number = uint32_t(std::strtoul(line.substr(0, space).c_str(), nullptr, 10));
        // A line without a space or with a number outside the range counts neither as a match nor
        // toward the high mark.
        if (number < kFirstRegisteredMessage || number > kLastRegisteredMessage) continue;
        if (EqualsIgnoringCase(Utf8ToWide(line.substr(space + 1)), name)) return number;
        if (number > highest) highest = number;
    }
    // Names already present were returned above, so only a new name fails once the last number is
    // used.
    if (highest >= kLastRegisteredMessage) {
        throw SystemError(kErrorNotEnoughMemory, "every registered message number is taken");
    }
    const uint32_t number = highest + 1;
    std::string utf8Name = WideToUtf8(name);
    for (char& c : utf8Name) {
        if (c == '\n' || c == '\r') c = ' ';  // one message, one line
    }
    const std::string line = std::to_string(number) + " " + utf8Name + "\n";
    // Appended under the same lock, so no other process writes between this read and write.
    if (::lseek(table.get(), 0, SEEK_END) < 0 ||
        ::write(table.get(), line.data(), line.size()) != ssize_t(line.size())) {
        ThrowErrno(errno, "write", tablePath.string());
    }
    return number;
}

TopLevelWindow::~TopLevelWindow() {
    Close();
}

// The moved-from window keeps fd -1, so its Close and destructor unlink nothing.
TopLevelWindow::TopLevelWindow(TopLevelWindow&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      socketPath_(std::move(other.socketPath_)),
      descriptionPath_(std::move(other.descriptionPath_)),
      className_(std::move(other.className_)),
      title_(std::move(other.title_)) {}

TopLevelWindow& TopLevelWindow::operator=(TopLevelWindow&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        socketPath_ = std::move(other.socketPath_);
        descriptionPath_ = std::move(other.descriptionPath_);
        className_ = std::move(other.className_);
        title_ = std::move(other.title_);
    }
    return *this;
}

// Unlinking both files stops the window being found by posts and broadcasts; a second call sees fd
// -1 and returns.
void TopLevelWindow::Close() noexcept {
    if (fd_ < 0) return;
    ::unlink(socketPath_.c_str());
    ::unlink(descriptionPath_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::optional<WindowMessage> TopLevelWindow::Receive(uint32_t timeoutMs) {
    if (fd_ < 0) throw SystemError(kErrorInvalidHandle, "window not registered");
    for (;;) {
        pollfd waiting{fd_, POLLIN, 0};
        // poll takes int milliseconds: kInfinite becomes -1, meaning wait forever, and other
        // values are capped at 2^30, about twelve days.
        const int timeout =
            timeoutMs == kInfinite ? -1 : int(std::min<uint32_t>(timeoutMs, 1u << 30));
        const int ready = ::poll(&waiting, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "poll", socketPath_);
        }
        if (ready == 0) return std::nullopt;
        Datagram datagram{};
        // Another reader may have taken the datagram after poll; MSG_DONTWAIT turns that into
        // EAGAIN, which loops back to poll.
        const ssize_t n = ::recv(fd_, &datagram, sizeof datagram, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            ThrowErrno(errno, "recv", socketPath_);
        }
        if (size_t(n) != sizeof datagram) continue;  // not one of ours
        return WindowMessage{datagram.message, datagram.wParam, datagram.lParam};
    }
}

// If bind fails, UniqueFd closes the socket; once `window` owns it, a later throw such as the
// description write runs ~TopLevelWindow, which unlinks both paths.
TopLevelWindow RegisterTopLevelWindow(std::u16string_view className, std::u16string_view title) {
    const auto folder = SessionFolder();
    const UniqueFd folderFd = OpenFolder(folder);
    const std::string name = RandomName();
    TopLevelWindow window;
    window.className_ = className;
    window.title_ = title;

    UniqueFd socketFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd.valid()) ThrowErrno(errno, "socket", name);
    const sockaddr_un address = AddressIn(folderFd.get(), name + kSocketEnding);
    if (::bind(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ThrowErrno(errno, "bind", (folder / name).string());
    }
    window.fd_ = socketFd.release();
    window.socketPath_ = (folder / (name + kSocketEnding)).string();
    window.descriptionPath_ = (folder / (name + kDescriptionEnding)).string();
    // Every account of the session may post to a top-level window, as on the desktop.
    ::chmod(window.socketPath_.c_str(), 0666);

    // Two lines, class then title, read back by PostToTopLevelWindow; written only after the
    // socket exists.
    std::ofstream description(window.descriptionPath_, std::ios::binary | std::ios::trunc);
    description << WideToUtf8(className) << '\n' << WideToUtf8(title) << '\n';
    if (!description) ThrowErrno(EIO, "write", window.descriptionPath_);
    return window;
}

namespace {

// Sends one datagram to the window socket of that name in the folder; false when it is not there
// or its owner is gone.
bool SendDatagram(int socketFd, int folderFd, const std::string& socketName, uint32_t message,
                  uint64_t wParam, int64_t lParam) {
    const Datagram datagram{message, 0, wParam, lParam};
    const sockaddr_un address = AddressIn(folderFd, socketName);
    // MSG_DONTWAIT: a full queue, like a missing or unbound socket, returns false instead of
    // blocking the sender.
    return ::sendto(socketFd, &datagram, sizeof datagram, MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == ssize_t(sizeof datagram);
}

UniqueFd SendingSocket(const std::filesystem::path& folder) {
    UniqueFd socketFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd.valid()) ThrowErrno(errno, "socket", folder.string());
    return socketFd;
}

bool SendToWindow(const std::filesystem::path& folder, const std::string& socketName,
                  uint32_t message, uint64_t wParam, int64_t lParam) {
    const UniqueFd folderFd = OpenFolder(folder);
    const UniqueFd socketFd = SendingSocket(folder);
    return SendDatagram(socketFd.get(), folderFd.get(), socketName, message, wParam, lParam);
}

size_t SendToWindowsIn(const std::filesystem::path& folder, uint32_t message, uint64_t wParam,
                       int64_t lParam) {
    const UniqueFd folderFd = OpenFolder(folder);
    const UniqueFd socketFd = SendingSocket(folder);
    size_t reached = 0;
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty iteration and 0 instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(kSocketEnding) || !entry.is_socket(ec)) continue;
        // Counts datagrams delivered, not sockets found.
        if (SendDatagram(socketFd.get(), folderFd.get(), name, message, wParam, lParam)) ++reached;
    }
    return reached;
}

}  // namespace

// Posts to the first window of the caller's session whose class and title both match ignoring case
// and whose socket accepts the datagram; a failed send lets the scan go on.
bool PostToTopLevelWindow(std::u16string_view className, std::u16string_view title,
                          uint32_t message, uint64_t wParam, int64_t lParam) {
    const auto folder = SessionFolder();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only a plain file is read: anything else in the shared folder (a pipe) could block.
        if (!name.ends_with(kDescriptionEnding) ||
            !std::filesystem::is_regular_file(entry.symlink_status(ec))) {
            continue;
        }
        std::ifstream description(entry.path(), std::ios::binary);
        std::string windowClass;
        std::string windowTitle;
        if (!std::getline(description, windowClass) || !std::getline(description, windowTitle) ||
            !EqualsIgnoringCase(Utf8ToWide(windowClass), className) ||
            !EqualsIgnoringCase(Utf8ToWide(windowTitle), title)) {
            continue;
        }
        // For a description named 0a1b.window the datagram goes to 0a1b.sock in the same folder.
        const std::string stem = name.substr(0, name.size() - std::strlen(kDescriptionEnding));
        if (SendToWindow(folder, stem + kSocketEnding, message, wParam, lParam)) return true;
    }
    return false;
}

size_t BroadcastMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    return SendToWindowsIn(SessionFolder(), message, wParam, lParam);
}

size_t PostSessionMessage(uint32_t sessionId, uint32_t message, uint64_t wParam, int64_t lParam) {
    // Another session's folder is looked up, not created as SessionFolder would; no folder means
    // no windows and 0.
    const auto folder = WindowsFolder() / ("Session" + std::to_string(sessionId));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    return SendToWindowsIn(folder, message, wParam, lParam);
}

}  // namespace tarvos::platform
