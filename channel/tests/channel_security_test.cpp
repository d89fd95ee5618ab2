// Who may open which channel. These tests need a second account, so they run only as root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "channel/command_codes.h"
#include "channel/command_transport_client.h"
#include "channel/message_transport.h"
#include "channel/packet_transfer.h"
#include "channel/server_channels.h"
#include "platform/kernel_objects.h"
#include "platform/win_error.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace {

namespace p = tarvos::platform;
using namespace tarvos::channel;
using tarvos::testing::ChildProcess;
using tarvos::testing::SignalPipe;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::TemporaryAccount;

bool Answer(CCommandTransportServer&, CommandPacket& packet) {
    packet = PacketBuilder().AddU32(0).Build();
    return true;
}

CommandPacket Operation() {
    return PacketBuilder().AddU32(CMD_DO_OPERATION).AddU32(1).Build();
}

class ChannelSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        account_.emplace();
        ASSERT_ACCOUNT_MADE(*account_);
        tarvos::testing::PrepareMachineFor(*account_);
    }

    TempMachineRoot root_;
    std::optional<TemporaryAccount> account_;
};

TEST_F(ChannelSecurityTest, AnAccountUsesItsOwnChannelButNotAnotherAccounts) {
    ServerChannels channels(&Answer);
    channels.StartMainChannel();
    const uint32_t rootProcess = uint32_t(::getpid());
    ASSERT_TRUE(channels.Connect(rootProcess));

    ChildProcess other(
        [&] {
            // The main channel is open to everyone: it makes this process its own channel.
            const auto own = EnsureProcessChannel(nullptr);
            if (!own || !own->IsAlive()) return 1;
            if (!own->Exchange(Operation())) return 2;
            // Root's process channel exists, but is not this account's to use.
            CCommandTransportClient foreign(ProcessChannelKey(rootProcess));
            if (!ChannelIsAlive(foreign.Key())) return 3;
            if (foreign.Exchange(Operation())) return 4;
            try {
                p::Section::Open(CommandObjectName(foreign.Key(), suffix::kSection));
                return 5;
            } catch (const p::SystemError&) {
            }
            return 0;
        },
        tarvos::testing::OtherAccount{account_->uid(), account_->gid(), account_->name()});
    EXPECT_EQ(other.Wait(), 0);
    const auto served = channels.ProcessChannel(uint32_t(other.pid()));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->ClientAccountId(), account_->uid());
}

TEST_F(ChannelSecurityTest, ObjectsPlantedByAnotherAccountAreRefused) {
    const ChannelKey key = ProcessChannelKey(uint32_t(::getpid()));
    SignalPipe planted;
    SignalPipe done;
    // The object folders exist on a machine whose service has run.
    p::Event folders = p::Event::Create(u"Global\\Folders", p::EventReset::kManual, false);
    // Another account makes a look-alike of this process's channel, open to everyone and alive,
    // and a notification queue for it.
    ChildProcess planter(
        [&] {
            const p::ObjectSecurity everyone(p::ObjectSharing::kEveryAccount);
            const auto name = [&](std::string_view objectSuffix) {
                return CommandObjectName(key, objectSuffix);
            };
            p::Section section =
                p::Section::Create(name(suffix::kSection), kChannelSectionSize, everyone);
            std::vector<p::Event> events;
            for (auto objectSuffix : {suffix::kExecute, suffix::kClientDone, suffix::kServerDone,
                                      suffix::kFinish, suffix::kAlive}) {
                events.push_back(
                    p::Event::Create(name(objectSuffix), p::EventReset::kAuto, false, everyone));
            }
            events.back().Set();
            p::Mutex serving = p::Mutex::Create(name(suffix::kServing), true, everyone);
            const MonitorKey monitor{key.low, 1};
            p::Event queueEvent =
                p::Event::Create(QueueObjectName(monitor, suffix::kQueueHasMessage),
                                 p::EventReset::kManual, false, everyone);
            p::Mutex queueMutex =
                p::Mutex::Create(QueueObjectName(monitor, suffix::kQueueMutex), false, everyone);
            planted.Send();
            done.Receive();
            return 0;
        },
        tarvos::testing::OtherAccount{account_->uid(), account_->gid(), account_->name()});
    ASSERT_EQ(planted.Receive(), '!');

    // The client will not talk to it (and does not wait for it).
    CCommandTransportClient client(key);
    EXPECT_TRUE(client.IsAlive());
    EXPECT_FALSE(client.Exchange(Operation()));
    EXPECT_THROW(CMessageTransport::OpenForClient({key.low, 1}), p::SystemError);
    // The service will not serve over it or queue into it.
    ServerChannels channels(&Answer);
    EXPECT_EQ(channels.Connect(key.low), nullptr);
    EXPECT_THROW(CMessageTransport::OpenForService({key.low, 1}), p::SystemError);

    done.Send();
    EXPECT_EQ(planter.Wait(), 0);
}

// What another account can do to the main channel's objects, which every account may open: write
// any word of an event's record and send requests of any size. The serving thread takes that as
// a malformed request and serves on, for that account and for everyone else.
TEST_F(ChannelSecurityTest, AnotherAccountCannotEndTheMainChannel) {
    ServerChannels channels(&Answer);
    channels.StartMainChannel();
    ChildProcess attacker(
        [&] {
            const auto name = [](std::string_view objectSuffix) {
                return CommandObjectName(kMainChannelKey, objectSuffix);
            };
            std::vector<p::Event> events;
            for (auto objectSuffix :
                 {suffix::kExecute, suffix::kClientDone, suffix::kServerDone, suffix::kFinish}) {
                events.push_back(p::Event::Open(name(objectSuffix)));
            }
            // The record's kind word sits just before its state word.
            std::vector<uint32_t> kinds;
            for (p::Event& event : events) {
                uint32_t* kind = event.StateWord() - 1;
                kinds.push_back(*kind);
                *kind = 0x7fff;
            }
            for (p::Event& event : events)
                event.Set();
            ::usleep(300 * 1000);
            // Put back, so that this account's own client can open the objects again.
            for (size_t i = 0; i < events.size(); ++i)
                *(events[i].StateWord() - 1) = kinds[i];
            for (p::Event& event : events)
                event.Reset();
            events.clear();
            // A request far larger than a connection request is refused.
            CCommandTransportClient main(kMainChannelKey);
            const std::vector<std::byte> bulk(size_t(1) << 20, std::byte{7});
            if (main.Exchange(PacketBuilder().AddU32(CMD_CONNECT).AddBytes(bulk).Build())) return 1;
            const auto own = EnsureProcessChannel(nullptr);
            if (!own || !own->Exchange(Operation())) return 2;
            return 0;
        },
        tarvos::testing::OtherAccount{account_->uid(), account_->gid(), account_->name()});
    EXPECT_EQ(attacker.Wait(), 0);
    EXPECT_TRUE(ChannelIsAlive(kMainChannelKey));
    // The service's own account is served as before.
    ChildProcess owner([] {
        const auto own = EnsureProcessChannel(nullptr);
        return own && own->Exchange(Operation()) ? 0 : 1;
    });
    EXPECT_EQ(owner.Wait(), 0);
}

// Every account can write the main channel's files, and so cut them short; a client's own channel
// is its account's to cut too. The next touch of a cut page would end the service with SIGBUS, and
// a client cannot open a cut file. The service runs on, puts the files back, and serves.
TEST_F(ChannelSecurityTest, AnAccountThatCutsChannelFilesDoesNotEndTheService) {
    ServerChannels channels(&Answer);
    channels.StartMainChannel();
    const std::filesystem::path global = root_.root() / "objects" / "Global";
    ChildProcess attacker(
        [&] {
            int cut = 0;
            for (const auto& entry : std::filesystem::directory_iterator(global)) {
                if (::truncate(entry.path().c_str(), 0) == 0) ++cut;
            }
            if (cut == 0) return 1;
            // Soon the files are back, and this account is served again.
            std::shared_ptr<CCommandTransportClient> own;
            for (int attempt = 0; attempt < 100 && !own; ++attempt) {
                own = EnsureProcessChannel(nullptr);
                if (own && !own->Exchange(Operation())) own.reset();
                if (!own) ::usleep(100 * 1000);
            }
            if (!own) return 2;
            // Holding its own channel's mutex as a client does, it cuts the channel's section
            // and wakes the service into the cut window.
            const ChannelKey key = ProcessChannelKey(uint32_t(::getpid()));
            p::Mutex client = p::Mutex::Open(CommandObjectName(key, suffix::kClientMutex));
            p::Event ownExecute = p::Event::Open(CommandObjectName(key, suffix::kExecute));
            if (p::WaitOne(client, 5000).status != p::WaitStatus::kSignaled) return 3;
            for (const auto& entry : std::filesystem::directory_iterator(global)) {
                struct stat st {};
                if (::stat(entry.path().c_str(), &st) == 0 && st.st_uid == ::getuid() &&
                    st.st_size > 4096 && ::truncate(entry.path().c_str(), 0) != 0) {
                    return 4;
                }
            }
            ownExecute.Set();
            ::usleep(300 * 1000);
            client.Release();
            return 0;
        },
        tarvos::testing::OtherAccount{account_->uid(), account_->gid(), account_->name()});
    EXPECT_EQ(attacker.Wait(), 0);
    EXPECT_TRUE(ChannelIsAlive(kMainChannelKey));
    ChildProcess owner([] {
        const auto own = EnsureProcessChannel(nullptr);
        return own && own->Exchange(Operation()) ? 0 : 1;
    });
    EXPECT_EQ(owner.Wait(), 0);
}

}  // namespace
