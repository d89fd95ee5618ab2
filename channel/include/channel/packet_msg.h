#pragma once
// A notification queue: a 16-byte header (capacity of the data area, bytes of unread records,
// write offset, read offset) and the data area, holding records one after the other:
//   u32 record size, u32 payload size, payload.
// The service's records are 28 bytes: the five-word SensorMessage. A full queue drops its oldest
// records to make room, and moves the unread records to the start of the data area when the new
// one does not fit behind them (it never wraps round).
//
// CPacketMsg is a view over such a queue: borrowed (a mapped section) or owned (the client's
// private 8192-byte queue). A queue in shared memory can be written by its account's processes:
// each operation reads the header and a record's sizes once into locals, checks them, and works
// on those copies alone; a queue that does not add up is emptied rather than read or written out
// of bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvos::channel {

inline constexpr size_t kQueueHeaderSize = 16;
inline constexpr size_t kQueueSectionSize = 4096;
inline constexpr size_t kPrivateQueueSize = 8192;
inline constexpr size_t kRecordHeaderSize = 8;

// What the service sends: message type, value (sign-extended to 64 bits), extra (0).
struct SensorMessage {
    uint32_t type = 0;
    uint32_t valueLow = 0;
    uint32_t valueHigh = 0;
    uint32_t extraLow = 0;
    uint32_t extraHigh = 0;
};
inline constexpr size_t kSensorPayloadSize = 20;
inline constexpr size_t kSensorRecordSize = kRecordHeaderSize + kSensorPayloadSize;

SensorMessage MakeSensorMessage(uint32_t type, int32_t value);
std::vector<std::byte> PayloadOf(const SensorMessage& message);
// The first five words of a payload (missing words read as 0).
SensorMessage SensorMessageFrom(std::span<const std::byte> payload);

class CPacketMsg {
public:
    // A view over a queue in memory the caller keeps (header included).
    static CPacketMsg Borrow(std::span<std::byte> memory);
    // A queue of its own, initialised empty.
    static CPacketMsg Owned(size_t size);

    CPacketMsg(CPacketMsg&&) noexcept = default;
    CPacketMsg& operator=(CPacketMsg&&) noexcept = default;

    // Empties the queue and sets its capacity to the memory's data area.
    void Initialize();

    uint32_t Capacity() const { return uint32_t(memory_.size() - kQueueHeaderSize); }
    uint32_t Unread() const;
    uint32_t WriteOffset() const;
    uint32_t ReadOffset() const;
    bool Empty() const { return Unread() == 0; }

    // Appends one record, dropping the oldest ones as needed; false (the queue untouched) for a
    // record larger than the whole data area.
    bool Append(std::span<const std::byte> payload);
    // Takes out the oldest record and returns its payload; nullopt when the queue is empty.
    std::optional<std::vector<std::byte>> TakeOldest();
    // Appends every unread record of this queue to the destination, oldest first, and empties
    // this queue.
    void MoveUnreadTo(CPacketMsg& destination);

private:
    explicit CPacketMsg(std::span<std::byte> memory) : memory_(memory) {}

    struct Header {
        uint32_t unread = 0;
        uint32_t write = 0;
        uint32_t read = 0;
    };
    struct RecordSizes {
        uint32_t record = 0;
        uint32_t payload = 0;
    };

    uint32_t LoadShared(size_t offset) const;
    // One copy of the header, each word read once; a header that does not describe the memory
    // empties the queue and reads as empty.
    Header LoadHeader();
    void StoreHeader(const Header& header);
    // The sizes of the oldest record of the header's queue, each read once; nullopt when the
    // queue is empty, or after emptying it (header included) when that record is malformed.
    std::optional<RecordSizes> OldestRecord(Header& header);
    static void DropOldest(Header& header, uint32_t recordSize);
    std::byte* Data() { return memory_.data() + kQueueHeaderSize; }

    std::vector<std::byte> owned_;
    std::span<std::byte> memory_;
};

}  // namespace tarvos::channel
