// Two accounts of the machine using the ticket service at once: neither can open the other's
// channel, nor use the other's ticket, nor speak for the other.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "channel/channel_names.h"
#include "channel/command_codes.h"
#include "channel/command_packet.h"
#include "channel/command_transport_client.h"
#include "channel/identity_info.h"
#include "platform/accounts.h"
#include "platform/kernel_objects.h"
#include "platform/local_memory.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "proxy_client.h"
#include "testing/test_account.h"

namespace {

using namespace ticketlink_tests;
namespace ch = tarvos::channel;
namespace p = tarvos::platform;
using tarvos::testing::TemporaryAccount;

// Forks a child that becomes the account and exits with body's result.
pid_t ForkAs(const TemporaryAccount& account, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid()) != 0 ||
            ::setuid(account.uid()) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    return pid;
}

struct Shared {
    uint64_t handle = 0;
    uint32_t processId = 0;
};

class AccountSeparationTest : public ServiceFixture {
protected:
    void SetUp() override {
        ASSERT_ACCOUNT_MADE(ann_);
        ASSERT_ACCOUNT_MADE(bob_);
        fs::permissions(root_.root(), fs::perms(0755));
        ServiceFixture::SetUp();
    }

    TemporaryAccount ann_;
    TemporaryAccount bob_;
};

TEST_F(AccountSeparationTest, AnotherAccountCannotReachAChannelOrTicket) {
    int annToTest[2];
    int testToAnn[2];
    ASSERT_EQ(::pipe(annToTest), 0);
    ASSERT_EQ(::pipe(testToAnn), 0);
    const pid_t ann = ForkAs(ann_, [&] {
        Proxy proxy = Proxy::Load();
        Shared shared;
        shared.processId = uint32_t(::getpid());
        if (proxy.module == nullptr || proxy.applyToSelf(&shared.handle, 60'000) != 0) return 1;
        const char data[] = "ann's secret";
        if (proxy.setInfo(Low(shared.handle), High(shared.handle), data, sizeof data) != 0) {
            return 2;
        }
        if (::write(annToTest[1], &shared, sizeof shared) != sizeof shared) return 3;
        char go = 0;
        if (::read(testToAnn[0], &go, 1) != 1) return 4;
        // Everything bob tried left ann's ticket as it was.
        void* block = nullptr;
        uint32_t size = 0;
        if (proxy.getInfo(Low(shared.handle), High(shared.handle), &block, &size) != 0) return 5;
        const bool same = size == sizeof data && std::memcmp(block, data, size) == 0;
        p::LocalFree(block);
        return same ? 0 : 6;
    });
    Shared shared;
    ASSERT_EQ(::read(annToTest[0], &shared, sizeof shared), ssize_t(sizeof shared));

    const std::u16string annName = p::Utf8ToWide(ann_.name());
    const pid_t bob = ForkAs(bob_, [&] {
        // Ann's own channel is hers alone.
        const auto annChannel = ch::ProcessChannelKey(shared.processId);
        try {
            p::Section::Open(ch::CommandObjectName(annChannel, ch::suffix::kSection));
            return 1;
        } catch (const p::SystemError& error) {
            if (error.code() != p::kErrorAccessDenied) return 2;
        }
        Proxy proxy = Proxy::Load();
        if (proxy.module == nullptr) return 3;
        // Her handle means nothing to bob.
        void* block = nullptr;
        uint32_t size = 9;
        if (proxy.getInfo(Low(shared.handle), High(shared.handle), &block, &size) != 1) return 4;
        p::LocalFree(block);
        if (size != 0) return 5;
        if (proxy.setInfo(Low(shared.handle), High(shared.handle), "x", 1) != 1) return 6;
        if (proxy.release(Low(shared.handle), High(shared.handle)) != 1) return 7;
        // Bob claiming to be ann over his own channel is refused like an unknown ticket.
        ch::IdentityInfo claim;
        claim.SetProcessId(shared.processId);
        claim.SetAccountName(annName);
        // Ann runs this same program in this same session: the claim is word for word hers.
        claim.SetSessionId(p::CurrentSessionId());
        claim.SetModulePath(p::ToWindowsPath(fs::read_symlink("/proc/self/exe")));
        auto client = ch::EnsureProcessChannel(nullptr);
        if (!client) return 8;
        const auto reply = client->Exchange(ch::PacketBuilder()
                                                .AddU32(ch::CMD_GET_TICKET_INFO)
                                                .AddBytes(claim.Serialize())
                                                .AddU64(shared.handle)
                                                .Build());
        if (!reply) return 9;
        const auto arguments = reply->Arguments();
        if (!arguments || arguments->size() != 2 || ch::ReadU32((*arguments)[0]) != 0u ||
            !(*arguments)[1].empty()) {
            return 10;
        }
        // Nor may he open a notification queue in ann's name.
        const auto keyBytes = ch::KeyBytes(ch::MonitorKey{shared.processId, 1});
        const auto monitor = client->Exchange(
            ch::PacketBuilder().AddU32(ch::CMD_ADD_MONITOR).AddBytes(keyBytes).Build());
        if (!monitor) return 11;
        const auto monitorArguments = monitor->Arguments();
        if (!monitorArguments || ch::ReadU32((*monitorArguments)[0]) != 87u) return 12;
        return 0;
    });
    EXPECT_EQ(Wait(bob), 0);
    ASSERT_EQ(::write(testToAnn[1], "g", 1), 1);
    EXPECT_EQ(Wait(ann), 0);
}

}  // namespace
