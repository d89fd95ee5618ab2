/*
 * Carries media requests between an account's client and the ticket service over a Unix stream
 * socket. Each request travels as a 32-bit length followed by a body. The body holds the magic,
 * command, disk, the auth key, two lengths, then the label and image path, with words in host byte
 * order. The service accepts connections in one loop and hands each to a thread, bounded in total
 * and per caller account. Each thread reads the body under a deadline, decodes it, carries it out
 * for the account the kernel reports for the socket, and writes back one 32-bit result.
 */
#include "media_requests.h"

#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "disk_error.h"
#include "disk_state.h"
#include "platform/secret.h"
#include "platform/socket_io.h"
#include "platform/win_error.h"
#include "result_code.h"
#include "unique_fd.h"
#include "virtual_disks.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMagic = 0x524d5654;  // "TVMR"
constexpr size_t kLargestLabel = 256;
constexpr size_t kLargestPath = 4096;
// The largest body accepted: 64 bytes for the fixed fields plus the longest label and path. A
// longer declared size is answered as invalid without being read.
constexpr size_t kLargestRequest = 64 + kLargestLabel + kLargestPath;
// A caller has this long for its whole request, however it spreads the bytes.
constexpr auto kRequestTime = std::chrono::seconds(5);
// Bounds how long the service blocks writing an answer to a caller that does not read it.
constexpr int kAnswerSendSeconds = 5;
// Requests in service at once (each on a thread of its own), and from one account: one account's
// slow callers neither hold up another's nor make the service start threads without end.
constexpr size_t kMostConnections = 32;
constexpr size_t kMostPerAccount = 4;
// Serving an image starts a volume server (up to 20 s); taking one down waits for it (10 s).
constexpr int kAnswerSeconds = 60;

// Writes the value's bytes in host order; both ends share the host through a Unix socket, so
// Reader reads them back with memcpy.
void Append(std::string& out, uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads fields in order from a byte view. Each read either takes exactly the bytes asked for and
// advances, or leaves the position alone and answers false.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Word(uint32_t& value) { return Bytes(&value, sizeof value); }
    bool Bytes(void* out, size_t size) {
        // offset_ never passes the size, so the subtraction cannot wrap: with 10 bytes and offset
        // 8, a 4-byte word is refused.
        if (bytes_.size() - offset_ < size) return false;
        std::memcpy(out, bytes_.data() + offset_, size);
        offset_ += size;
        return true;
    }
    bool Text(std::string& out, size_t size) {
        if (bytes_.size() - offset_ < size) return false;
        out.assign(bytes_, offset_, size);
        offset_ += size;
        return true;
    }
    // Decode requires this, so trailing bytes make a request malformed.
    bool AtEnd() const { return offset_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t offset_ = 0;
};

void SetTimeout(int socket, int option, int seconds) {
    // Whole seconds only; a failed setsockopt is ignored, leaving the socket without that limit.
    const timeval limit{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit);
}

sockaddr_un SocketAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = MediaSocketPath().string();
    // sun_path must also hold the terminating NUL copied below, so a path as long as the array is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        throw DiskError(kErrorGeneralFailure, "the media request socket's path is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The account of the connection's caller, from the socket, never from the request.
std::optional<uid_t> PeerOf(int connection) {
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    // A failed lookup gives no account, and callers then drop the connection unanswered.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0) {
        return std::nullopt;
    }
    return peer.uid;
}

uint32_t CarryOut(const MediaRequest& request, uid_t account) {
    switch (request.command) {
        case MediaCommand::kMount:
        case MediaCommand::kInsert:
            // Mount and insert share one path and differ only in which code reports a disk already
            // in that state.
            return MountDisk(request.disk, request.image, AuthKey(request.key), request.label,
                             request.command == MediaCommand::kMount ? kDiskAlreadyMounted
                                                                     : kDiskAlreadyInserted,
                             account);
        case MediaCommand::kUnmount:
            return UnmountDisk(request.disk, account);
        case MediaCommand::kRemove:
            return RemoveMedia(request.disk, account);
    }
    // Reached only for a command outside the enum, which Decode already refuses.
    return platform::kErrorInvalidParameter;
}

}  // namespace

MediaRequest::~MediaRequest() {
    // The key is cleansed in place, so it does not linger in freed memory.
    OPENSSL_cleanse(key.data(), key.size());
}

fs::path MediaSocketPath() {
    return DiskFolder() / "media.sock";
}

std::string EncodeMediaRequest(const MediaRequest& request) {
    const std::string image = request.image.string();
    std::string out;
    out.reserve(32 + request.label.size() + image.size());
    Append(out, kMagic);
    Append(out, uint32_t(request.command));
    Append(out, uint32_t(request.disk));
    out.append(reinterpret_cast<const char*>(request.key.data()), request.key.size());
    Append(out, uint32_t(request.label.size()));
    Append(out, uint32_t(image.size()));
    out += request.label;
    out += image;
    return out;
}

std::optional<MediaRequest> DecodeMediaRequest(std::string_view bytes) {
    Reader in(bytes);
    MediaRequest request;
    uint32_t magic = 0, command = 0, disk = 0, labelSize = 0, imageSize = 0;
    // Each check runs only if the previous one passed, so a short or foreign body stops at the
    // first missing field; the length limits are checked before any text is read.
    if (!in.Word(magic) || magic != kMagic || !in.Word(command) || !in.Word(disk) ||
        !in.Bytes(request.key.data(), request.key.size()) || !in.Word(labelSize) ||
        !in.Word(imageSize) || labelSize > kLargestLabel || imageSize > kLargestPath) {
        return std::nullopt;
    }
    // Only the four known commands, 1 to 4, are taken.
    if (command < uint32_t(MediaCommand::kMount) || command > uint32_t(MediaCommand::kRemove)) {
        return std::nullopt;
    }
    request.command = MediaCommand(command);
    // The word is reinterpreted as signed, so the disk number comes back as the value Encode
    // wrote.
    request.disk = int32_t(disk);
    std::string image;
    if (!in.Text(request.label, labelSize) || !in.Text(image, imageSize) || !in.AtEnd()) {
        return std::nullopt;
    }
    if (image.find('\0') != std::string::npos) return std::nullopt;
    const bool needsImage =
        request.command == MediaCommand::kMount || request.command == MediaCommand::kInsert;
    // Mount and insert need an absolute path; unmount and remove take the image field as sent.
    if (needsImage && (image.empty() || image.front() != '/')) return std::nullopt;
    request.image = image;
    return request;
}

uint32_t PostMediaRequest(const MediaRequest& request) {
    const sockaddr_un address = SocketAddress();
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) throw DiskError(kErrorGeneralFailure, "no socket for the media request");
    // A refused connect means no service listens, so it is reported as service not active.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw DiskError(kErrorServiceNotActive, "the ticket service takes no media requests");
    }
    // Both limits leave room for serving an image, which may wait on a volume server before
    // answering.
    SetTimeout(socket.get(), SO_SNDTIMEO, kAnswerSeconds);
    SetTimeout(socket.get(), SO_RCVTIMEO, kAnswerSeconds);
    // Wiped when it goes: the encoded request carries the auth key.
    const platform::SecretBuffer<char> body(EncodeMediaRequest(request));
    std::string frame;
    // The body goes behind its length as a 32-bit word, the frame ServeMediaConnection reads
    // first.
    Append(frame, uint32_t(body.size()));
    uint32_t result = 0;
    if (!platform::SendAll(socket.get(), frame.data(), frame.size()) ||
        !platform::SendAll(socket.get(), body.data(), body.size())) {
        throw DiskError(kErrorServiceNotActive, "the ticket service dropped the media request");
    }
    // A missing or partial answer within the time limit is reported as a time-out.
    if (!platform::ReceiveAll(socket.get(), &result, sizeof result)) {
        throw DiskError(kErrorTimeout, "the ticket service did not answer the media request");
    }
    return result;
}

void ServeMediaConnection(int connection) {
    // One deadline covers both reads, so a caller that trickles bytes cannot stretch a request
    // past kRequestTime.
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    const auto peer = PeerOf(connection);
    // Without a known account there is no one to act for, so the connection closes unanswered.
    if (!peer) return;
    SetTimeout(connection, SO_SNDTIMEO, kAnswerSendSeconds);
    uint32_t size = 0;
    if (!platform::ReceiveAllBefore(connection, &size, sizeof size, deadline)) return;
    uint32_t result = platform::kErrorInvalidParameter;
    // An oversized length is answered invalid parameter without reading the body; a malformed body
    // gets the same answer.
    if (size <= kLargestRequest) {
        platform::SecretBuffer<char> body(size);
        if (!platform::ReceiveAllBefore(connection, body.data(), size, deadline)) return;
        if (const auto request = DecodeMediaRequest(body.view())) {
            result = ResultOf([&] { return CarryOut(*request, *peer); });
        }
    }
    // A failed send is ignored; the connection closes either way.
    platform::SendAll(connection, &result, sizeof result);
}

UniqueFd ListenForMediaRequests() {
    // The address is built first, so a path too long for the socket fails before the folder is
    // made or any name is removed.
    const sockaddr_un address = SocketAddress();
    EnsureDiskFolder();
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) throw DiskError(kErrorGeneralFailure, "no socket for media requests");
    ::unlink(address.sun_path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0666) != 0 || ::listen(listener.get(), 16) != 0) {
        throw DiskError(kErrorGeneralFailure, "cannot listen for media requests");
    }
    return listener;
}

namespace {

// The connections in service, each on a thread of its own; a connection beyond the bounds is
// closed unanswered. Every thread has ended when this goes.
class ConnectionThreads {
public:
    // Waits for the threads (their requests' deadlines end them), which use the members below.
    ~ConnectionThreads() {
        // The list is moved out under the lock and destroyed after the lock is released. Each
        // jthread joins on destruction, and the threads lock mutex_ as they finish, so joining
        // while holding the lock would never end.
        std::list<Running> all;
        {
            const std::lock_guard hold(mutex_);
            all.swap(running_);
        }
    }

    void Serve(UniqueFd connection) {
        const auto account = PeerOf(connection.get());
        if (!account) return;
        // Runs before the lock is taken, since Reap locks mutex_ itself and joins threads that
        // need it.
        Reap();
        const std::lock_guard hold(mutex_);
        // Beyond either bound, the connection is closed unanswered when it goes out of scope on
        // return.
        if (running_.size() >= kMostConnections || perAccount_[*account] >= kMostPerAccount) {
            return;
        }
        ++perAccount_[*account];
        // Shared by the thread and its list entry, so Reap can see the thread has finished without
        // touching the thread itself.
        auto done = std::make_shared<std::atomic<bool>>(false);
        running_.push_back(
            {std::jthread([this, connection = std::move(connection), account = *account, done] {
                 try {
                     ServeMediaConnection(connection.get());
                 } catch (...) {
                     // Nothing to answer with (no memory for the request): the caller sees the
                     // connection close.
                 }
                 {
                     const std::lock_guard finished(mutex_);
                     // Erasing at zero keeps the map to accounts that have requests in service.
                     if (--perAccount_[account] == 0) perAccount_.erase(account);
                 }
                 // Set last, after the count is released, so a reaped thread has nothing left but
                 // to return.
                 done->store(true);
             }),
             done});
    }

private:
    struct Running {
        // Joined when destroyed.
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Joins the threads that have finished (each only has its return left).
    void Reap() {
        std::list<Running> finished;
        {
            const std::lock_guard hold(mutex_);
            for (auto it = running_.begin(); it != running_.end();) {
                // Taken before splice, because splice moves the node into finished and advancing
                // it afterwards would walk that list.
                const auto next = std::next(it);
                // Nodes move without copying; their jthreads join when finished goes out of scope,
                // after the lock is released.
                if (it->done->load()) finished.splice(finished.end(), running_, it);
                it = next;
            }
        }
    }

    // Guards running_ and perAccount_, which the serving threads update as they end.
    std::mutex mutex_;
    std::list<Running> running_;
    // Connections in service per caller account, checked against kMostPerAccount.
    std::map<uid_t, size_t> perAccount_;
};

}  // namespace

// When the loop ends, the socket's name is removed first; connections is then destroyed on return
// and waits for the threads still in service.
void ServeMediaRequests(int listener, int stopFd) {
    ConnectionThreads connections;
    for (;;) {
        // stopFd is listed first, so a stop wins over pending connections.
        pollfd waits[2] = {{stopFd, POLLIN, 0}, {listener, POLLIN, 0}};
        // poll is retried after a signal; any other failure ends serving.
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event on stopFd ends the loop, whether it is readable, an error or a hang-up.
        if (waits[0].revents != 0) break;
        if ((waits[1].revents & POLLIN) == 0) continue;
        UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept is skipped, and the loop waits again.
        if (connection.valid()) connections.Serve(std::move(connection));
    }
    ::unlink(MediaSocketPath().c_str());
}

}  // namespace tarvos::vdisk
