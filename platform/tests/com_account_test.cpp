// Only processes of one account talk to each other: a client refuses a server of another account
// or a socket folder another account owns, and a server refuses a client of another account.
// These need root, which can act as a throw-away account.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "com_server_fixture.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"

namespace tarvos::platform_tests::com_test {
namespace {

namespace fs = std::filesystem;

class ComAccountTest : public ComServerTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
        ComServerTest::SetUp();
        account_ = std::make_unique<tarvos::testing::TemporaryAccount>();
        ASSERT_ACCOUNT_MADE(*account_);
        tarvos::testing::PrepareMachineFor(*account_);
    }

    fs::path Socket() const {
        return SocketFolder() / "{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}.sock";
    }

    std::unique_ptr<tarvos::testing::TemporaryAccount> account_;
};

sockaddr_un AddressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

TEST_F(ComAccountTest, ClientRefusesAServerOfAnotherAccount) {
    // Make the account's folder, then plant a listener that runs as the other account in it.
    com::RemoteObject warmUp = Create();  // makes the folder
    ASSERT_TRUE(warmUp);
    const pid_t server = Where(warmUp).first;
    warmUp.Release();
    ::kill(server, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(server); }));

    const fs::path socket = Socket();
    const sockaddr_un address = AddressOf(socket);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(socket.c_str());
        // Bound as root inside root's folder, listening (which fixes its credentials) as the
        // other account.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::setgid(account_->gid()) != 0 || ::setuid(account_->uid()) != 0 ||
            ::listen(fd, 8) != 0) {
            ::_exit(1);
        }
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) ::close(client);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_LOCAL_SERVER, kIidAdder, object),
              com::E_ACCESSDENIED);
    ::kill(impostor, SIGKILL);
    int status = 0;
    ::waitpid(impostor, &status, 0);
}

TEST_F(ComAccountTest, ClientRefusesAFolderOfAnotherAccount) {
    fs::create_directories(SocketFolder());
    ASSERT_EQ(::chown(SocketFolder().c_str(), account_->uid(), account_->gid()), 0);
    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_LOCAL_SERVER, kIidAdder, object),
              com::E_ACCESSDENIED);
}

TEST_F(ComAccountTest, ServerRefusesAClientOfAnotherAccount) {
    const com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    // Open the way in for the other account, as a careless administrator might.
    ASSERT_EQ(::chmod(SocketFolder().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
    const sockaddr_un address = AddressOf(Socket());
    const auto result = tarvos::testing::RunInChild(
        [&]() -> std::vector<int64_t> {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                return {-1, errno};
            }
            // Closed by the server, never left waiting for a request.
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 30000) != 1) return {-2};
            char byte = 0;
            return {::recv(fd, &byte, 1, 0)};
        },
        account_.get());
    ASSERT_EQ(::chmod(SocketFolder().c_str(), 0700), 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::vector<int64_t>{0});
    std::vector<com::Value> out;
    EXPECT_EQ(adder.Invoke(kAdd, {com::Value::Int32(1), com::Value::Int32(2)}, out), com::S_OK);
}

}  // namespace
}  // namespace tarvos::platform_tests::com_test
