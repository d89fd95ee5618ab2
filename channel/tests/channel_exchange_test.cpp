#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "channel/command_codes.h"
#include "channel/command_transport_client.h"
#include "channel/command_transport_server.h"
#include "channel/packet_transfer.h"
#include "channel/server_channels.h"
#include "platform/kernel_objects.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace p = tarvos::platform;
using namespace tarvos::channel;
using tarvos::testing::ChildProcess;
using tarvos::testing::SignalPipe;
using tarvos::testing::TempMachineRoot;

std::string Narrow(const std::u16string& text) {
    return {text.begin(), text.end()};
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ChannelNamesTest, ObjectNames) {
    EXPECT_EQ(Narrow(CommandObjectName(kMainChannelKey, suffix::kSection)),
              "Global\\TS_CommandTransport_FLMEM_CMD_LUID0000000000000000");
    EXPECT_EQ(Narrow(CommandObjectName(kMainChannelKey, suffix::kExecute)),
              "Global\\TS_CommandTransport_EVENT_CMD_EXECUTE_LUID0000000000000000");
    EXPECT_EQ(Narrow(CommandObjectName({0x1A4, 0}, suffix::kAlive)),
              "Global\\TS_CommandTransport_EVENT_CHK_ALIVE_LUID00000000000001A4")
        << "High first, then Low";
    EXPECT_EQ(Narrow(QueueObjectName({0x1A4, 2}, suffix::kQueueHasMessage)),
              "Global\\ConnectSensor_EVENT_HASMESSAGE_LUID00000002000001A4")
        << "monitor id first";
    EXPECT_TRUE(EndsWith(Narrow(QueueObjectName({0x1A4, 2}, suffix::kQueueHasMessage)),
                         "LUID00000002000001A4"));
    EXPECT_EQ(Narrow(RendezvousName(0x80000001ABCDEF12ull)),
              "Global\\TS_CommandTransport_LUID80000001ABCDEF12");
}

// Replies (0, the request's arguments after the code, in order); refuses CMD_DO_OPERATION with
// operation 0.
bool Echo(CCommandTransportServer&, CommandPacket& packet) {
    const auto arguments = packet.Arguments();
    if (!arguments) return false;
    if (ReadU32((*arguments)[0]) == uint32_t(CMD_DO_OPERATION) && arguments->size() > 1 &&
        ReadU32((*arguments)[1]) == 0u) {
        return false;
    }
    PacketBuilder reply;
    reply.AddU32(0);
    for (size_t i = 1; i < arguments->size(); ++i)
        reply.AddBytes((*arguments)[i]);
    packet = reply.Build();
    return true;
}

std::vector<std::byte> Pattern(size_t size, int seed) {
    std::vector<std::byte> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = std::byte((i * 17 + size_t(seed)) ^ (i >> 9));
    return data;
}

// The request's arguments came back after result 0.
bool EchoedBack(const std::optional<CommandPacket>& reply, const std::vector<std::byte>& data) {
    if (!reply) return false;
    const auto arguments = reply->Arguments();
    return arguments && arguments->size() == 3 && ReadU32((*arguments)[0]) == 0u &&
           ReadU32((*arguments)[1]) == 7u &&
           std::vector<std::byte>((*arguments)[2].begin(), (*arguments)[2].end()) == data;
}

CommandPacket Operation(uint32_t operation, const std::vector<std::byte>& data) {
    return PacketBuilder().AddU32(CMD_DO_OPERATION).AddU32(operation).AddBytes(data).Build();
}

class ChannelExchangeTest : public ::testing::Test {
protected:
    TempMachineRoot root_;
};

TEST_F(ChannelExchangeTest, AClientProcessGetsItsOwnChannelAndExchangesOverIt) {
    std::atomic<uint32_t> servedFor = 0;
    ServerChannels channels([&](CCommandTransportServer& channel, CommandPacket& packet) {
        servedFor = channel.ClientProcessId();
        return Echo(channel, packet);
    });
    channels.StartMainChannel();

    ChildProcess client([] {
        const auto channel = EnsureProcessChannel(nullptr);
        if (!channel || !channel->IsAlive()) return 1;
        if (channel->Key() != ProcessChannelKey(uint32_t(::getpid()))) return 2;
        // Small, exactly one chunk, two chunks and many chunks, both ways.
        for (size_t size : {size_t(10), size_t(16368 - 24), size_t(16369 - 24), size_t(300000)}) {
            const auto data = Pattern(size, 3);
            if (!EchoedBack(channel->Exchange(Operation(7, data)), data)) return 3;
        }
        // Reused while alive.
        return EnsureProcessChannel(channel) == channel ? 0 : 4;
    });
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(servedFor, uint32_t(client.pid()));
    const auto served = channels.ProcessChannel(uint32_t(client.pid()));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->ClientAccountId(), ::geteuid());
    EXPECT_EQ(channels.ServingThreadsStarted(), 2u);
}

TEST_F(ChannelExchangeTest, TwoConnectsForOneProcessStartOneServingThread) {
    ServerChannels channels(&Echo);
    channels.StartMainChannel();
    const uint32_t self = uint32_t(::getpid());
    CCommandTransportClient main(kMainChannelKey);
    const auto connect = PacketBuilder()
                             .AddU32(CMD_CONNECT)
                             .AddBytes(KeyBytes(ProcessChannelKey(self)))
                             .AddU32(self)
                             .Build();
    for (int i = 0; i < 2; ++i) {
        const auto reply = main.Exchange(connect);
        ASSERT_TRUE(reply);
        EXPECT_EQ(ReadU32((*reply->Arguments())[0]), 0u);
    }
    EXPECT_EQ(channels.ServingThreadsStarted(), 2u) << "the main channel's and one more";
    EXPECT_TRUE(ChannelIsAlive(ProcessChannelKey(self)));

    // A process that does not exist gets no channel; the reply is still 0.
    pid_t gone = 0;
    {
        ChildProcess child([] { return 0; });
        gone = child.pid();
    }
    const auto reply = main.Exchange(PacketBuilder()
                                         .AddU32(CMD_CONNECT)
                                         .AddBytes(KeyBytes(ProcessChannelKey(uint32_t(gone))))
                                         .AddU32(uint32_t(gone))
                                         .Build());
    ASSERT_TRUE(reply);
    EXPECT_EQ(ReadU32((*reply->Arguments())[0]), 0u);
    EXPECT_FALSE(ChannelIsAlive(ProcessChannelKey(uint32_t(gone))));
    EXPECT_EQ(channels.ServingThreadsStarted(), 2u);
}

TEST_F(ChannelExchangeTest, WithTheMainChannelDownTheClientFailsAtOnce) {
    EXPECT_FALSE(ChannelIsAlive(kMainChannelKey));
    EXPECT_EQ(EnsureProcessChannel(nullptr), nullptr);
    CCommandTransportClient main(kMainChannelKey);
    EXPECT_FALSE(main.Exchange(Operation(7, {})));

    // Stopped: down again, and its objects are gone.
    {
        ServerChannels channels(&Echo);
        channels.StartMainChannel();
        EXPECT_TRUE(ChannelIsAlive(kMainChannelKey));
    }
    EXPECT_FALSE(ChannelIsAlive(kMainChannelKey));
    EXPECT_EQ(EnsureProcessChannel(nullptr), nullptr);
}

TEST_F(ChannelExchangeTest, AProcessChannelThatNeverComesAliveFailsTheOperation) {
    // A main channel that answers CMD_CONNECT but never makes the process's channel.
    auto main =
        CCommandTransportServer::MainChannel([](CCommandTransportServer&, CommandPacket& p) {
            p = PacketBuilder().AddU32(0).Build();
            return true;
        });
    main->Start();
    // The patience is the client's to choose; the library's is 100 tries 100 ms apart.
    const auto client = EnsureProcessChannel(nullptr, {3, std::chrono::milliseconds(10)});
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->IsAlive());
    EXPECT_FALSE(client->Exchange(Operation(7, {})));
}

TEST_F(ChannelExchangeTest, AKilledServiceLeavesNoChannelThatLooksAlive) {
    SignalPipe serving;
    // The service's objects stay behind while this test holds one of them open.
    std::optional<p::Event> keptOpen;
    ChildProcess service([&] {
        ServerChannels channels(&Echo);
        channels.StartMainChannel();
        serving.Send();
        ::pause();
        return 0;
    });
    ASSERT_EQ(serving.Receive(), '!');
    EXPECT_TRUE(ChannelIsAlive(kMainChannelKey));
    keptOpen.emplace(p::Event::Open(CommandObjectName(kMainChannelKey, suffix::kAlive)));
    ::kill(service.pid(), SIGKILL);
    service.Wait();
    EXPECT_FALSE(ChannelIsAlive(kMainChannelKey));
    EXPECT_EQ(EnsureProcessChannel(nullptr), nullptr);
    // A service started again serves over the objects left behind.
    ServerChannels channels(&Echo);
    channels.StartMainChannel();
    EXPECT_TRUE(ChannelIsAlive(kMainChannelKey));
}

// Many processes of one account asking for channels, and processes that end: an account has at
// most its bound of channels, the client is told when it is past it, and the channel of a process
// that ended is stopped and frees its place.
TEST_F(ChannelExchangeTest, ChannelsOfEndedProcessesGoAndAnAccountHasABound) {
    ServerChannels channels(&Echo, 2);
    channels.StartMainChannel();
    std::vector<std::unique_ptr<SignalPipe>> releases;
    std::vector<std::unique_ptr<ChildProcess>> holders;
    for (int i = 0; i < 3; ++i) {
        releases.push_back(std::make_unique<SignalPipe>());
        const SignalPipe& release = *releases.back();
        holders.push_back(std::make_unique<ChildProcess>([&release] {
            release.Receive();
            return 0;
        }));
    }
    const auto pidOf = [&](size_t i) { return uint32_t(holders[i]->pid()); };
    uint32_t result = 1;
    const auto first = channels.Connect(pidOf(0), result);
    ASSERT_TRUE(first);
    EXPECT_TRUE(ChannelIsAlive(first->Key()));
    EXPECT_EQ(result, 0u);
    ASSERT_TRUE(channels.Connect(pidOf(1), result));
    EXPECT_FALSE(channels.Connect(pidOf(2), result)) << "a third channel for the account";
    EXPECT_EQ(result, kConnectQuotaExceeded);

    // A client past the bound hears so at once rather than waiting for a channel.
    ChildProcess refused([] {
        const auto started = std::chrono::steady_clock::now();
        if (EnsureProcessChannel(nullptr)) return 1;
        return std::chrono::steady_clock::now() - started < std::chrono::seconds(5) ? 0 : 2;
    });
    EXPECT_EQ(refused.Wait(), 0);

    // The first holder ends: its channel stops, without any request.
    releases[0]->Send();
    EXPECT_EQ(holders[0]->Wait(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ChannelIsAlive(first->Key()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ChannelIsAlive(first->Key()));

    // Its place is free again, and the next connection drops it from the list.
    EXPECT_TRUE(channels.Connect(pidOf(2), result));
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(channels.ProcessChannel(pidOf(0)));
    releases[1]->Send();
    releases[2]->Send();
}

TEST_F(ChannelExchangeTest, RefusedRequestsFailTheClientAndTheChannelServesOn) {
    auto server = CCommandTransportServer::ProcessChannel(uint32_t(::getpid()), &Echo);
    ASSERT_TRUE(server);
    server->Start();
    CCommandTransportClient client(ProcessChannelKey(uint32_t(::getpid())));
    const auto data = Pattern(40000, 1);

    struct Case {
        const char* what;
        CommandPacket request;
        bool answered;
    };
    const Case cases[] = {
        {"accepted", Operation(7, data), true},
        {"refused by the dispatcher", Operation(0, data), false},
        {"accepted after a refusal", Operation(7, data), true},
        {"malformed packet", CommandPacket(std::vector<std::byte>(30, std::byte{1})), false},
        {"accepted after a malformed packet", Operation(7, data), true},
    };
    for (const Case& c : cases) {
        const auto reply = client.Exchange(c.request);
        EXPECT_EQ(bool(reply), c.answered) << c.what;
        if (c.answered) {
            EXPECT_TRUE(EchoedBack(reply, data)) << c.what;
        }
    }
    server->Stop();
    EXPECT_FALSE(client.IsAlive());
    EXPECT_FALSE(client.Exchange(Operation(7, data))) << "a stopped channel fails at once";
}

TEST_F(ChannelExchangeTest, TheServiceSeesOnlyKnownCommands) {
    std::atomic<int> calls = 0;
    ServerChannels channels([&](CCommandTransportServer& channel, CommandPacket& packet) {
        ++calls;
        return Echo(channel, packet);
    });
    channels.StartMainChannel();
    CCommandTransportClient main(kMainChannelKey);
    EXPECT_FALSE(main.Exchange(PacketBuilder().AddU32(0).Build()));
    EXPECT_FALSE(main.Exchange(PacketBuilder().AddU32(13).Build()));
    EXPECT_FALSE(main.Exchange(PacketBuilder().AddBytes(Pattern(3, 0)).Build()));
    EXPECT_FALSE(main.Exchange(
        PacketBuilder().AddU32(CMD_CONNECT).AddBytes(KeyBytes(ChannelKey{1, 2})).AddU32(1).Build()))
        << "a key that is not (pid, 0)";
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(main.Exchange(Operation(7, {})));
    EXPECT_EQ(calls, 1);
}

TEST_F(ChannelExchangeTest, StopEndsAnExchangeWhoseClientWentSilent) {
    auto server = CCommandTransportServer::ProcessChannel(uint32_t(::getpid()), &Echo);
    server->Start();
    // A client that starts an exchange and never sends its request.
    const ChannelKey key = server->Key();
    p::Mutex hold = p::Mutex::Create(CommandObjectName(key, suffix::kClientMutex), true);
    p::Event::Open(CommandObjectName(key, suffix::kExecute)).Set();
    server->Stop();
    EXPECT_FALSE(server->Serving());
    EXPECT_FALSE(ChannelIsAlive(key));
    hold.Release();
}

TEST_F(ChannelExchangeTest, AClientDyingMidExchangeDoesNotHoldUpTheMainChannel) {
    ServerChannels channels(&Echo);
    channels.StartMainChannel();
    ChildProcess dying([] {
        p::Mutex hold = p::Mutex::Create(CommandObjectName(kMainChannelKey, suffix::kClientMutex),
                                         false, p::ObjectSharing::kEveryAccount);
        if (p::WaitOne(hold, p::kInfinite).status != p::WaitStatus::kSignaled) return 1;
        p::Event::Open(CommandObjectName(kMainChannelKey, suffix::kExecute)).Set();
        // Half a request, then gone without a word.
        p::Section section = p::Section::Open(CommandObjectName(kMainChannelKey, suffix::kSection));
        const uint32_t header[4] = {100000, 1, 0x80000000u, kChunkCapacity};
        std::memcpy(section.Map().data(), header, sizeof header);
        p::Event::Open(CommandObjectName(kMainChannelKey, suffix::kClientDone)).Set();
        ::_exit(0);
    });
    EXPECT_EQ(dying.Wait(), 0);

    // The service notices the dead client (its mutex is abandoned) and gives the exchange up;
    // a minute's patience, so that a service that never notices fails the test.
    p::Event finish = p::Event::Open(CommandObjectName(kMainChannelKey, suffix::kFinish));
    ASSERT_EQ(p::WaitOne(finish, 60'000).status, p::WaitStatus::kSignaled);
    CCommandTransportClient main(kMainChannelKey);
    const auto reply = main.Exchange(Operation(7, Pattern(10, 0)));
    EXPECT_TRUE(EchoedBack(reply, Pattern(10, 0)));
}

std::u16string MainObject(std::string_view objectSuffix) {
    return CommandObjectName(kMainChannelKey, objectSuffix);
}

// In a child: sends a whole request on the main channel as a client does, waits until `until`
// (or nothing) is signaled, and dies without a word more, its mutex abandoned.
ChildProcess ClientThatDiesAfterItsRequest(const CommandPacket& request,
                                           std::optional<std::string_view> until) {
    return ChildProcess([request, until] {
        p::Mutex hold = p::Mutex::Create(MainObject(suffix::kClientMutex), false,
                                         p::ObjectSharing::kEveryAccount);
        if (p::WaitOne(hold, p::kInfinite).status != p::WaitStatus::kSignaled) return 1;
        p::Section section = p::Section::Open(MainObject(suffix::kSection));
        p::SectionView window = section.Map();
        p::Event clientDone = p::Event::Open(MainObject(suffix::kClientDone));
        p::Event serverDone = p::Event::Open(MainObject(suffix::kServerDone));
        p::Event finish = p::Event::Open(MainObject(suffix::kFinish));
        finish.Reset();
        clientDone.Reset();
        serverDone.Reset();
        TransferEnds ends;
        ends.window = window.bytes();
        ends.chunkWritten = &clientDone;
        ends.chunkConsumed = &serverDone;
        ends.abort = &finish;
        ends.rendezvousSecurity = p::ObjectSecurity(p::ObjectSharing::kEveryAccount);
        ends.scrambleSeed = kMainChannelKey.low;
        p::Event::Open(MainObject(suffix::kExecute)).Set();
        if (!SendPacket(ends, request.Bytes())) return 2;
        if (until && p::WaitOne(serverDone, 60'000).status != p::WaitStatus::kSignaled) return 3;
        ::_exit(0);
    });
}

// In a child: takes the main channel's mutex, abandoned or free, and keeps it for one exchange,
// as a client waiting behind the one that found it abandoned does when the mutex passes straight
// on. 0 when the request came back.
ChildProcess NextClientOnTheMainChannel(int seed) {
    return ChildProcess([seed] {
        p::Mutex hold = p::Mutex::Create(MainObject(suffix::kClientMutex), false,
                                         p::ObjectSharing::kEveryAccount);
        if (p::WaitOne(hold, p::kInfinite).status == p::WaitStatus::kTimeout) return 1;
        p::MutexHold held(hold);
        CCommandTransportClient main(kMainChannelKey);
        return EchoedBack(main.Exchange(Operation(7, Pattern(100, seed))), Pattern(100, seed)) ? 0
                                                                                               : 2;
    });
}

// A client killed while the service hands it the reply leaves the mutex to the next client. Its
// signals are for its own exchange: the service, still in the dead client's, must not take them
// for the dead one's acknowledgements and then wait for ever in the next.
TEST_F(ChannelExchangeTest, AClientKilledBeforeTakingItsReplyLeavesTheNextClientServed) {
    ServerChannels channels(&Echo);
    channels.StartMainChannel();
    for (int round = 0; round < 3; ++round) {
        // Gone once the reply's chunk is in the window.
        ChildProcess dying =
            ClientThatDiesAfterItsRequest(Operation(7, Pattern(10, round)), suffix::kServerDone);
        ASSERT_EQ(dying.Wait(), 0);
        EXPECT_EQ(NextClientOnTheMainChannel(round).WaitOrKill(std::chrono::seconds(30)),
                  std::optional<int>(0))
            << "round " << round << ": the next client was not served";
    }
}

// Replies as Echo does, after a while for operation 99.
bool SlowEcho(CCommandTransportServer& server, CommandPacket& packet) {
    const auto arguments = packet.Arguments();
    if (arguments && arguments->size() > 1 && ReadU32((*arguments)[1]) == 99u) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return Echo(server, packet);
}

// A client killed while the service works on its request: the next client has the window by the
// time the reply is ready, and the reply for the dead client must not be written over its request.
TEST_F(ChannelExchangeTest, AClientKilledWhileItsRequestIsCarriedOutLeavesTheNextClientServed) {
    ServerChannels channels(&SlowEcho);
    channels.StartMainChannel();
    for (int round = 0; round < 3; ++round) {
        ChildProcess dying = ClientThatDiesAfterItsRequest(Operation(99, Pattern(10, round)), {});
        ASSERT_EQ(dying.Wait(), 0);
        EXPECT_EQ(NextClientOnTheMainChannel(round).WaitOrKill(std::chrono::seconds(30)),
                  std::optional<int>(0))
            << "round " << round << ": the next client was not served";
    }
}

}  // namespace
