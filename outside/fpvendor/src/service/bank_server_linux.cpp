#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <thread>

#include "bank_server.h"
#include "platform/local_socket.h"

namespace tarvos::fpvendor {
namespace {

// How often the service looks whether its socket is still the one it listens on.
constexpr int kWatchIntervalMs = 1000;

struct Connection {
    UniqueFd fd;
    std::thread thread;
    std::atomic<bool> done{false};
};

void Serve(BankService& service, Connection& connection, int wake) {
    const int fd = connection.fd.get();
    while (const std::optional<std::vector<uint8_t>> body = protocol::ReadFrame(fd)) {
        const std::optional<protocol::Request> request = protocol::DecodeRequest(*body);
        if (!request) break;
        const protocol::Reply reply = service.Handle(*request, fd);
        if (!protocol::WriteFrame(fd, protocol::EncodeReply(reply))) break;
        if (request->op == protocol::Op::kQuit) {
            const uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
            break;
        }
    }
    connection.done = true;
}

std::optional<ino_t> InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return st.st_ino;
}

}  // namespace

BankServer::BankServer(bank_socket::Location location, BankService& service)
    : location_(std::move(location)), service_(service) {}

int BankServer::Run() {
    try {
        bank_socket::PrepareFolder(location_);
    } catch (const std::exception& e) {
        std::cerr << "PNSVC: " << e.what() << "\n";
        return 1;
    }
    // Held for the service's life: a second service of the session finds it taken and leaves.
    const UniqueFd lock(
        ::open(location_.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) {
        std::cerr << "PNSVC: cannot open its lock file: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = location_.socket.string();
    if (path.size() >= sizeof address.sun_path) {
        std::cerr << "PNSVC: socket path too long: " << path << "\n";
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::unlink(path.c_str());  // a dead service's socket: the lock shows none runs
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0) {
        std::cerr << "PNSVC: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::optional<ino_t> ownSocket = InodeOf(location_.socket);
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake.valid()) return 1;

    std::list<Connection> connections;
    while (!service_.Stopping()) {
        pollfd entries[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, kWatchIntervalMs);
        connections.remove_if([](Connection& c) {
            if (!c.done) return false;
            c.thread.join();
            return true;
        });
        if (ready < 0 && errno != EINTR) break;
        if (ready == 0 && InodeOf(location_.socket) != ownSocket) {
            std::cerr << "PNSVC: its socket is gone; ending\n";
            service_.Stop();
            break;
        }
        if (ready <= 0 || (entries[0].revents & POLLIN) == 0) continue;
        UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        const std::optional<uint32_t> peer = platform::PeerUid(client.get());
        if (peer != ::getuid()) {
            std::cerr << "PNSVC: refused a connection from uid "
                      << (peer ? std::to_string(*peer) : std::string("unknown")) << "\n";
            continue;
        }
        Connection& connection = connections.emplace_back();
        connection.fd = std::move(client);
        connection.thread =
            std::thread(Serve, std::ref(service_), std::ref(connection), wake.get());
    }

    service_.Stop();
    for (Connection& connection : connections)
        ::shutdown(connection.fd.get(), SHUT_RDWR);
    for (Connection& connection : connections)
        connection.thread.join();
    if (InodeOf(location_.socket) == ownSocket) ::unlink(path.c_str());
    return 0;
}

}  // namespace tarvos::fpvendor
