/*
 * Runs SendPacket and ReceivePacket between a child process and the test process over one shared
 * window. The parent builds a Window that creates the named section, and the child builds one that
 * opens it; both ask for the same three named events. Each test compares what the two ends report:
 * the chunk counts, the bytes received and whether either end failed. One test forges a chunk
 * header straight into the window so the receiver runs with no sender, and another sets abort
 * before either end starts.
 */
#include "channel/packet_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "channel/command_packet.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace p = tarvos::platform;
using tarvos::channel::CommandPacket;
using tarvos::channel::kChannelSectionSize;
using tarvos::channel::ReceivePacket;
using tarvos::channel::SendPacket;
using tarvos::channel::TransferEnds;
using tarvos::testing::ChildProcess;
using tarvos::testing::TempMachineRoot;

// One direction of a channel, as either process opens it.
struct Window {
    // The section must exist before any Window(false) opens it, which is why each test builds the
    // creating Window before starting the child. written and consumed reset after one wait, while
    // abort is manual-reset and stays set for every later wait, which AbortEndsTheWaitOfEitherEnd
    // relies on for its two calls in a row.
    explicit Window(bool create)
        : section(create ? p::Section::Create(u"Global\\T_FLMEM", kChannelSectionSize)
                         : p::Section::Open(u"Global\\T_FLMEM")),
          view(section.Map()),
          written(p::Event::Create(u"Global\\T_WRITTEN", p::EventReset::kAuto, false)),
          consumed(p::Event::Create(u"Global\\T_CONSUMED", p::EventReset::kAuto, false)),
          abort(p::Event::Create(u"Global\\T_ABORT", p::EventReset::kManual, false)) {}

    // The returned ends point into this Window's view and events, so the Window must outlive any
    // transfer using them; maxPacketSize keeps its default. Both ends need the same seed to agree.
    TransferEnds Ends(uint32_t seed) {
        TransferEnds ends;
        ends.window = view.bytes();
        ends.chunkWritten = &written;
        ends.chunkConsumed = &consumed;
        ends.abort = &abort;
        ends.scrambleSeed = seed;
        return ends;
    }

    // Declared before view because members are initialised in declaration order and view is mapped
    // from section.
    p::Section section;
    p::SectionView view;
    p::Event written;
    p::Event consumed;
    p::Event abort;
};

// A packet of exactly `size` bytes: one argument filling it.
CommandPacket PacketOfSize(size_t size) {
    // The packet adds 12 bytes around its one argument, so size must be at least 12;
    // PacketOfSize(16368) carries 16356 data bytes.
    std::vector<std::byte> data(size - 12);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::byte((i * 131) ^ (i >> 8));
    return CommandPacket::Build({{data.data(), uint32_t(data.size())}});
}

class PacketTransferTest : public ::testing::Test {
protected:
    TempMachineRoot root_;
};

TEST_F(PacketTransferTest, PacketsCrossProcessesInAcknowledgedChunks) {
    struct Case {
        size_t size;
        uint32_t chunks;
    };
    // A chunk carries at most 16368 bytes: 16369 needs a second chunk for one byte, and 1048576
    // bytes are 64 × 16368 = 1047552 plus 1024, so 65 chunks.
    const Case cases[] = {
        {16368, 1},     // exactly one chunk
        {16369, 2},     // 16368 + 1
        {1 << 20, 65},  // 1 MiB: 64 full chunks and 1024 bytes
    };
    for (const Case& c : cases) {
        Window window(true);
        const CommandPacket sent = PacketOfSize(c.size);
        // Exit codes: 0 when the sender's chunk count matches, 1 when SendPacket fails, 2 for a
        // wrong count; sender.Wait() reads it once the receiver is done.
        ChildProcess sender([&] {
            Window childWindow(false);
            const auto outcome = SendPacket(childWindow.Ends(0x1A4), sent.Bytes());
            if (!outcome) return 1;
            return outcome.chunks == c.chunks ? 0 : 2;
        });
        std::vector<std::byte> received;
        const auto outcome = ReceivePacket(window.Ends(0x1A4), received);
        EXPECT_TRUE(outcome) << c.size;
        EXPECT_EQ(outcome.chunks, c.chunks) << c.size;
        EXPECT_EQ(received, sent.Bytes()) << c.size;
        EXPECT_TRUE(CommandPacket(received).Arguments()) << c.size;
        EXPECT_EQ(sender.Wait(), 0) << c.size;
    }
}

TEST_F(PacketTransferTest, EndsWithDifferentSeedsDoNotAgree) {
    Window window(true);
    const CommandPacket sent = PacketOfSize(100);
    ChildProcess sender([&] {
        Window childWindow(false);
        return SendPacket(childWindow.Ends(1), sent.Bytes()) ? 0 : 1;
    });
    std::vector<std::byte> received;
    ASSERT_TRUE(ReceivePacket(window.Ends(2), received));
    EXPECT_EQ(sender.Wait(), 0);
    EXPECT_NE(received, sent.Bytes());
    // Despite the different seeds, the first 8 bytes match, so those bytes cross unscrambled while
    // the rest differ; neither end notices the mismatch.
    EXPECT_EQ(std::memcmp(received.data(), sent.Bytes().data(), 8), 0);
}

TEST_F(PacketTransferTest, ReceiverRefusesChunksThatDoNotFitTheAnnouncedPacket) {
    struct Case {
        const char* what;
        uint32_t total;
        uint32_t chunk;
        size_t limit = UINT32_MAX;
    };
    const Case cases[] = {
        {"chunk longer than the packet", 10, 20},
        {"chunk longer than the window", 100000, 16369},
        {"empty chunk of a non-empty packet", 10, 0},
        {"packet larger than the receiver takes", 1000, 100, 999},
        {"4 GiB announced to a receiver of small packets", 0xFFFFFFFFu, 16368, 36},
    };
    for (const Case& c : cases) {
        Window window(true);
        // A forged first chunk in native byte order, with the announced total first and the chunk
        // length last; the two middle words are the same for every case. Setting written lets
        // ReceivePacket read it with no sender.
        const uint32_t header[4] = {c.total, 1, 0x80000000u, c.chunk};
        std::memcpy(window.view.data(), header, sizeof header);
        window.written.Set();
        // Filled in advance so the test can see that a refused packet leaves the output untouched.
        std::vector<std::byte> packet = {std::byte{42}};
        TransferEnds ends = window.Ends(0);
        ends.maxPacketSize = c.limit;
        const auto outcome = ReceivePacket(ends, packet);
        EXPECT_FALSE(outcome) << c.what;
        EXPECT_EQ(outcome.chunks, 0u) << c.what << ": not a byte taken";
        EXPECT_EQ(packet, std::vector<std::byte>{std::byte{42}}) << c.what << ": left alone";
    }
}

TEST_F(PacketTransferTest, AbortEndsTheWaitOfEitherEnd) {
    Window window(true);
    window.abort.Set();
    std::vector<std::byte> packet;
    EXPECT_FALSE(ReceivePacket(window.Ends(0), packet));
    // 20000 bytes need two chunks of at most 16368, so a count of 1 shows the sender stopped after
    // the first.
    const auto sent = SendPacket(window.Ends(0), PacketOfSize(20000).Bytes());
    EXPECT_FALSE(sent);
    EXPECT_EQ(sent.chunks, 1u) << "the sender gives up on the first unacknowledged chunk";
}

}  // namespace
