// Another account cannot talk to an account's bank service, even where the socket's folder was
// opened to it: the service checks who is at the other end.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "bank_protocol.h"
#include "bank_socket.h"
#include "platform/accounts.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vendor_fixture.h"

namespace tarvos::fpvtest {
namespace {

using fpvendor::protocol::Op;

// 1 when a status request over a raw connection got an answer, 0 when the service hung up
// without one, -1 when the connection itself failed.
int64_t AskStatusRaw(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const fpvendor::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    fpvendor::protocol::Request request;
    request.op = Op::kStatus;
    if (!fpvendor::protocol::WriteFrame(fd.get(), fpvendor::protocol::EncodeRequest(request))) {
        return 0;
    }
    return fpvendor::protocol::ReadFrame(fd.get()) ? 1 : 0;
}

TEST_F(BankTest, AnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a second account";
    testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    testing::PrepareMachineFor(other);

    ASSERT_EQ(bank_.connect(), 0);
    const fpvendor::bank_socket::Location location =
        fpvendor::bank_socket::LocationFor(::getuid(), platform::CurrentSessionId());
    ASSERT_EQ(AskStatusRaw(location.socket), 1);

    const auto closed = testing::RunInChild(
        [&] { return std::vector<int64_t>{AskStatusRaw(location.socket)}; }, &other);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->at(0), -1) << "the account's folder is closed to others";

    // With the folder and socket opened to everyone, the service itself still refuses, and the
    // other account's client refuses a service of another account.
    ASSERT_EQ(::chmod(location.folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(location.socket.c_str(), 0666), 0);
    const auto opened = testing::RunInChild(
        [&] {
            return std::vector<int64_t>{AskStatusRaw(location.socket),
                                        fpvendor::bank_socket::Connect(location).valid() ? 1 : 0};
        },
        &other);
    ASSERT_EQ(::chmod(location.folder.c_str(), 0700), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->at(0), 0);
    EXPECT_EQ(opened->at(1), 0);
    // The account itself is still served.
    EXPECT_EQ(AskStatusRaw(location.socket), 1);
}

}  // namespace
}  // namespace tarvos::fpvtest
