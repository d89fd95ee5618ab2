/*
 * Tests the notification queue kept in shared memory and its delivery to callbacks. CPacketMsg
 * keeps a 16-byte header (capacity, unread bytes and offsets) followed by records, each an 8-byte
 * prefix plus its payload. A sensor payload is 20 bytes, so a record is 28 bytes and a 4080-byte
 * queue holds 145 of them. Appending drops the oldest records when the queue is full and moves
 * unread records to the front when the next one does not fit behind them; a damaged header empties
 * the queue. CMessageTransport links a service side that appends with a client side that hands
 * each message to a plain C callback, recorded here through the global Inbox.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/message_transport.h"
#include "channel/packet_msg.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

using tarvos::channel::CMessageTransport;
using tarvos::channel::CPacketMsg;
using tarvos::channel::kPrivateQueueSize;
using tarvos::channel::kQueueSectionSize;
using tarvos::channel::kSensorRecordSize;
using tarvos::channel::MakeSensorMessage;
using tarvos::channel::MonitorKey;
using tarvos::channel::PayloadOf;
using tarvos::channel::SensorMessageFrom;
using tarvos::testing::ChildProcess;
using tarvos::testing::TempMachineRoot;

// Builds the 20-byte payload of a sensor message.
std::vector<std::byte> Message(uint32_t type, int32_t value) {
    return PayloadOf(MakeSensorMessage(type, value));
}

// Takes the low word of the value, which these tests use as a sequence number.
uint32_t ValueOf(const std::vector<std::byte>& payload) {
    return SensorMessageFrom(payload).valueLow;
}

TEST(PacketMsgTest, ValueIsSignExtendedAndExtraIsZero) {
    const auto negative = MakeSensorMessage(1, -2);
    // -2, sign-extended to 64 bits, splits into a low word of 0xFFFFFFFE and a high word of
    // 0xFFFFFFFF.
    EXPECT_EQ(negative.valueLow, 0xFFFFFFFEu);
    EXPECT_EQ(negative.valueHigh, 0xFFFFFFFFu);
    EXPECT_EQ(negative.extraLow, 0u);
    EXPECT_EQ(negative.extraHigh, 0u);
    EXPECT_EQ(MakeSensorMessage(1, 1).valueHigh, 0u);
    EXPECT_EQ(PayloadOf(negative).size(), 20u);
}

TEST(PacketMsgTest, A146thRecordDropsTheOldest) {
    CPacketMsg queue = CPacketMsg::Owned(kQueueSectionSize);
    // 145 * 28 = 4060 bytes fit in 4080; a 146th record would end at 4088.
    ASSERT_EQ(queue.Capacity(), 4080u);
    for (int i = 0; i < 145; ++i)
        ASSERT_TRUE(queue.Append(Message(1, i)));
    EXPECT_EQ(queue.Unread(), 145 * kSensorRecordSize);
    EXPECT_EQ(queue.ReadOffset(), 0u) << "145 records fit";

    // The queue is full, so the oldest record (value 0) is dropped to make room, and the unread
    // count stays at 145 records.
    ASSERT_TRUE(queue.Append(Message(1, 145)));
    EXPECT_EQ(queue.Unread(), 145 * kSensorRecordSize);
    for (uint32_t expected = 1; expected <= 145; ++expected) {
        const auto payload = queue.TakeOldest();
        ASSERT_TRUE(payload);
        EXPECT_EQ(ValueOf(*payload), expected);
    }
    EXPECT_FALSE(queue.TakeOldest());
    EXPECT_EQ(queue.WriteOffset(), 0u) << "an emptied queue starts again at the front";
}

TEST(PacketMsgTest, CompactsWhenTheNextRecordDoesNotFitBehindTheUnreadOnes) {
    CPacketMsg queue = CPacketMsg::Owned(kQueueSectionSize);
    for (int i = 0; i < 145; ++i)
        queue.Append(Message(1, i));
    for (int i = 0; i < 100; ++i)
        queue.TakeOldest();
    // 2800 bytes have been read and the write offset is 4060; another 28 bytes would end at 4088,
    // past the 4080 capacity.
    ASSERT_EQ(queue.ReadOffset(), 100 * kSensorRecordSize);
    ASSERT_TRUE(queue.Append(Message(1, 145)));
    // The 45 unread records move to the front before the append, so reading restarts at 0 and
    // writing ends at 46 * 28 = 1288.
    EXPECT_EQ(queue.ReadOffset(), 0u);
    EXPECT_EQ(queue.WriteOffset(), 46 * kSensorRecordSize);
    for (uint32_t expected = 100; expected <= 145; ++expected)
        EXPECT_EQ(ValueOf(*queue.TakeOldest()), expected);
}

TEST(PacketMsgTest, MovingIntoAFullPrivateQueueKeepsItInBounds) {
    // The private queue is nearly full and written up to its end: the section's records must
    // make room and be compacted, never written past the buffer.
    CPacketMsg section = CPacketMsg::Owned(kQueueSectionSize);
    CPacketMsg privateQueue = CPacketMsg::Owned(kPrivateQueueSize);
    for (int i = 0; i < 291; ++i)
        privateQueue.Append(Message(1, i));  // 8148 of 8176 bytes
    // Leaves 290 unread records (8120 bytes) from offset 28 to 8148, so only 28 bytes remain at
    // the end.
    privateQueue.TakeOldest();
    for (int i = 0; i < 145; ++i)
        section.Append(Message(2, 1000 + i));
    // 290 + 145 = 435 records exceed the 292 that fit, so the 143 oldest private records are
    // dropped and the remaining 292 are packed from the front.
    section.MoveUnreadTo(privateQueue);
    EXPECT_TRUE(section.Empty());
    EXPECT_LE(privateQueue.WriteOffset(), privateQueue.Capacity());
    std::vector<uint32_t> values;
    while (auto payload = privateQueue.TakeOldest())
        values.push_back(ValueOf(*payload));
    ASSERT_EQ(values.size(), 292u) << "full: 8176 bytes hold 292 records";
    EXPECT_EQ(values.back(), 1144u);
    EXPECT_EQ(values[values.size() - 145], 1000u) << "the section's records in order";
}

TEST(PacketMsgTest, RefusesARecordLargerThanTheQueue) {
    CPacketMsg queue = CPacketMsg::Owned(64);
    queue.Append(Message(1, 7));
    // The capacity is 64 - 16 = 48 bytes, and a record is its 8-byte prefix plus the payload, so a
    // 41-byte payload needs 49.
    EXPECT_FALSE(queue.Append(std::vector<std::byte>(64 - 16 - 8 + 1)));
    EXPECT_EQ(ValueOf(*queue.TakeOldest()), 7u) << "left untouched";
}

TEST(PacketMsgTest, ADamagedQueueIsEmptiedNotReadOutOfBounds) {
    struct Case {
        const char* what;
        size_t at;  // from the start of the memory (header included)
        uint32_t value;
    };
    // Offsets 0 to 12 are header words; 16 and 20 are the first record's size and payload-size
    // words. Each value breaks one consistency check.
    const Case cases[] = {
        {"capacity larger than the memory", 0, 100000},
        {"unread past the capacity", 4, 5000},
        {"offsets that do not add up", 12, 8},
        {"write offset past the capacity", 8, 5000},
        {"record size 0", 16, 0},
        {"record larger than the unread bytes", 16, 1000},
        {"payload larger than its record", 20, 21},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> memory(kQueueSectionSize);
        CPacketMsg queue = CPacketMsg::Borrow(memory);
        // Borrow works on memory the test can then corrupt, and Initialize writes a fresh header
        // into it.
        queue.Initialize();
        queue.Append(Message(1, 1));
        queue.Append(Message(1, 2));
        std::memcpy(memory.data() + c.at, &c.value, 4);
        // A failed check empties the queue, so the next Append starts from a consistent header.
        EXPECT_FALSE(queue.TakeOldest()) << c.what;
        EXPECT_TRUE(queue.Empty()) << c.what;
        EXPECT_TRUE(queue.Append(Message(1, 3))) << c.what;
        EXPECT_EQ(ValueOf(*queue.TakeOldest()), 3u) << c.what;
    }
}

// The queue's account can rewrite the header while the service appends. Every append must stay
// inside the memory (a buffer of exactly the queue's size, so AddressSanitizer sees any step
// past it), and the queue must work again once the writer stops.
TEST(PacketMsgTest, AHeaderRewrittenDuringAppendsNeverTakesThemOutOfBounds) {
    std::vector<std::byte> memory(kQueueSectionSize);
    CPacketMsg queue = CPacketMsg::Borrow(memory);
    queue.Initialize();
    std::atomic<bool> done = false;
    std::thread writer([&] {
        // Headers that pass a check, and values that make a second reading of them wrong.
        const uint32_t values[] = {0, 8, 28, 4000, 4052, 4080, 5000, 0xFFFFFFF0u};
        volatile unsigned char* header = reinterpret_cast<unsigned char*>(memory.data());
        uint32_t state = 1;
        while (!done) {
            // A linear congruential step gives a repeatable mix of target words and values.
            state = state * 1103515245u + 12345u;
            const uint32_t value = values[(state >> 8) % std::size(values)];
            // Targets one of the words at offsets 4, 8 or 12, written byte by byte through a
            // volatile pointer so that every store really happens while Append reads.
            const size_t at = 4 + 4 * ((state >> 20) % 3);
            for (size_t i = 0; i < 4; ++i)
                header[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    });
    for (int i = 0; i < 200000; ++i) {
        queue.Append(Message(1, i));
        if (i % 7 == 0) queue.TakeOldest();
    }
    done = true;
    writer.join();

    // The writer left the header in an arbitrary state, so it is reset before the check that the
    // queue works again.
    queue.Initialize();
    ASSERT_TRUE(queue.Append(Message(1, 42)));
    EXPECT_EQ(ValueOf(*queue.TakeOldest()), 42u);
}

// ---- Delivery ----

struct Delivered {
    // The four arguments of one callback call, as received.
    uint32_t type, value, extra, context;
    bool operator==(const Delivered&) const = default;
};

// What the callbacks saw; callbacks are plain C functions.
struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Delivered> messages;
    std::shared_ptr<CMessageTransport> stopFromCallback;

    // Waits until n messages arrived (or a minute passed, so a lost message fails the test
    // instead of hanging it).
    bool WaitFor(size_t n) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::minutes(1),
                                [&] { return messages.size() >= n; });
    }
};
// Callbacks receive no pointer, only a context word, so they reach the current test's Inbox
// through this global, which NotificationTest sets and clears.
Inbox* inbox = nullptr;

void Record(uint32_t type, uint32_t value, uint32_t extra, uint32_t context) {
    std::shared_ptr<CMessageTransport> stop;
    {
        const std::lock_guard guard(inbox->lock);
        inbox->messages.push_back({type, value, extra, context});
        // Moving the pointer out means only the first type-2 message stops the transport, and it
        // drops the Inbox's reference so the transport can be freed.
        if (type == 2) stop = std::move(inbox->stopFromCallback);
    }
    // Called after the lock is released, from inside the callback.
    if (stop) stop->StopReceiving();
    inbox->arrived.notify_all();
}

class NotificationTest : public ::testing::Test {
protected:
    NotificationTest() { inbox = &inbox_; }
    ~NotificationTest() override { inbox = nullptr; }

    TempMachineRoot root_;
    Inbox inbox_;
};

TEST_F(NotificationTest, ServiceMessagesReachTheCallbackOfAnotherProcess) {
    // The key pairs this process id with a monitor number, so each test has its own queue objects.
    const MonitorKey key{uint32_t(::getpid()), 2};
    auto client = CMessageTransport::OpenForClient(key);
    ASSERT_TRUE(client->StartReceiving(&Record, 77));
    EXPECT_TRUE(client->StartReceiving(&Record, 88)) << "a second start keeps the first";

    // The service side runs in a forked child, so the messages cross processes through the shared
    // queue.
    ChildProcess service([&] {
        auto transport = CMessageTransport::OpenForService(key);
        if (!transport) return 1;
        const bool sent = transport->AppendSensorMessage(1, 1) &&
                          transport->AppendSensorMessage(6, 0) &&
                          transport->AppendSensorMessage(1, -1);
        return sent ? 0 : 2;
    });
    EXPECT_EQ(service.Wait(), 0);
    ASSERT_TRUE(inbox_.WaitFor(3));
    client->StopReceiving();
    // -1 arrives as 0xFFFFFFFF, the value's low word, and every call carries the first context,
    // 77.
    const std::vector<Delivered> expected = {{1, 1, 0, 77}, {6, 0, 0, 77}, {1, 0xFFFFFFFF, 0, 77}};
    EXPECT_EQ(inbox_.messages, expected);
}

TEST_F(NotificationTest, TheCallbackCanUnregisterItsOwnMonitor) {
    const MonitorKey key{uint32_t(::getpid()), 5};
    auto service = CMessageTransport::OpenForService(key);
    ASSERT_TRUE(service);
    auto client = CMessageTransport::OpenForClient(key);
    inbox_.stopFromCallback = client;
    ASSERT_TRUE(client->StartReceiving(&Record, 1));

    ASSERT_TRUE(service->AppendSensorMessage(1, 1));
    ASSERT_TRUE(inbox_.WaitFor(1));
    ASSERT_TRUE(service->AppendSensorMessage(2, 0));  // the callback stops on this one
    ASSERT_TRUE(inbox_.WaitFor(2));

    // The stopped thread lets go of its transport once it has ended.
    const std::weak_ptr<CMessageTransport> watch = client;
    // This leaves only the receiving side's reference, which must be released on its own for watch
    // to expire within a minute.
    client.reset();
    for (int i = 0; i < 6000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watch.expired());

    const std::lock_guard guard(inbox_.lock);
    EXPECT_EQ(inbox_.messages.size(), 2u) << "nothing after the callback unregistered";
}

TEST_F(NotificationTest, NoQueueForAProcessThatDoesNotExist) {
    pid_t gone = 0;
    {
        // The child is reaped when it leaves this scope, so its pid no longer names a running
        // process.
        ChildProcess child([] { return 0; });
        gone = child.pid();
    }
    EXPECT_EQ(CMessageTransport::OpenForService({uint32_t(gone), 1}), nullptr);
}

}  // namespace
