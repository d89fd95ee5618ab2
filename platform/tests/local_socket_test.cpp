/*
 * Tests connecting to a Unix stream socket and asking who is at the other end. Listen builds a raw
 * listener with plain system calls, ConnectLocalSocket connects to it, and PeerUid and
 * PeerProcessId report the account and process behind a descriptor's peer, or nothing for a
 * descriptor that is no socket. Each test gets a fresh TempMachineRoot whose work folder holds
 * socket_.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/win_error.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::platform::UniqueFd;
using tarvos::testing::ChildProcess;
using tarvos::testing::NobodyWhenRoot;
using tarvos::testing::TempMachineRoot;

// Failures are only recorded with EXPECT, since an ASSERT cannot return from a function that
// yields a value, and the descriptor is returned anyway. The zeroed address, filled with at most
// sizeof sun_path - 1 bytes, keeps the path terminated and cuts longer paths short.
UniqueFd Listen(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

class LocalSocketTest : public ::testing::Test {
protected:
    TempMachineRoot machine_;
    // Initialised from machine_, which is declared first and so is built first.
    fs::path socket_ = machine_.work() / "s.sock";
};

TEST_F(LocalSocketTest, BothEndsSeeTheOthersAccount) {
    const UniqueFd listener = Listen(socket_);
    const UniqueFd client = p::ConnectLocalSocket(socket_);
    ASSERT_TRUE(client.valid());
    const UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server.valid());
    EXPECT_EQ(p::PeerUid(client.get()), ::geteuid());
    EXPECT_EQ(p::PeerUid(server.get()), ::geteuid());
    EXPECT_EQ(p::PeerProcessId(server.get()), uint32_t(::getpid()));
    EXPECT_EQ(p::StatusOf(socket_, false)->kind, p::FileStatus::Kind::kSocket);
    // Bytes go through the connection both ways.
    ASSERT_EQ(::send(client.get(), "hi", 2, MSG_NOSIGNAL), 2);
    char got[2] = {};
    ASSERT_EQ(::recv(server.get(), got, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
}

// A listener of another account is told apart by its uid, which is what callers check before they
// trust what the other end says.
TEST_F(LocalSocketTest, TheListenersAccountIsTheOneThatMadeTheConnection) {
    const auto nobody = NobodyWhenRoot();
    if (!nobody) GTEST_SKIP() << "needs root and the account nobody";
    // The listener runs as nobody, so it must be able to create the socket in the work folder and
    // reach that folder through every parent; the loop adds search permission for others up to,
    // but not including, the root.
    fs::permissions(machine_.work(), fs::perms::all);
    fs::path root = machine_.work();
    while (root != root.root_path()) {
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        root = root.parent_path();
    }
    ChildProcess listener(
        [&] {
            const UniqueFd fd = Listen(socket_);
            const UniqueFd accepted(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            char c = 0;
            return accepted.valid() && ::recv(accepted.get(), &c, 1, 0) >= 0 ? 0 : 1;
        },
        nobody);
    UniqueFd client;
    // The child may not have bound yet, so this retries every 10 ms for up to 500 attempts, about
    // five seconds.
    for (int attempt = 0; attempt < 500 && !client.valid(); ++attempt) {
        client = p::ConnectLocalSocket(socket_);
        if (!client.valid()) ::usleep(10000);
    }
    ASSERT_TRUE(client.valid());
    EXPECT_EQ(p::PeerUid(client.get()), nobody->uid);
    // Closing the client makes the child's one-byte recv return 0 so that it exits; while the
    // client stays open, Wait would block.
    client.Reset();
    EXPECT_EQ(listener.Wait(), 0);
}

TEST_F(LocalSocketTest, NothingListeningIsNoConnection) {
    EXPECT_FALSE(p::ConnectLocalSocket(socket_).valid());
    // A socket file whose listener went.
    { const UniqueFd gone = Listen(socket_); }
    EXPECT_FALSE(p::ConnectLocalSocket(socket_).valid());
    // A plain file under the name.
    const fs::path file = machine_.work() / "plain";
    tarvos::testing::WriteFileBytes(file, "x");
    EXPECT_FALSE(p::ConnectLocalSocket(file).valid());

    try {
        // Unlike Listen, which truncates, connecting to a name too long for a socket address
        // throws rather than returning an invalid descriptor.
        p::ConnectLocalSocket(machine_.work() / std::string(200, 'n'));
        ADD_FAILURE() << "a path longer than a socket address connected";
    } catch (const p::SystemError& e) {
        EXPECT_EQ(e.code(), p::kErrorFilenameExcedRange);
    }
    const UniqueFd notASocket(::dup(STDERR_FILENO));
    EXPECT_FALSE(p::PeerUid(notASocket.get()));
    EXPECT_FALSE(p::PeerProcessId(notASocket.get()));
}

}  // namespace
