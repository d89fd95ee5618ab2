#include "channel/packet_msg.h"

#include <cstring>
#include <stdexcept>

#include "byte_io.h"

namespace tarvos::channel {

using detail::LoadU32;
using detail::StoreU32;

namespace {

constexpr size_t kCapacityAt = 0;
constexpr size_t kUnreadAt = 4;
constexpr size_t kWriteAt = 8;
constexpr size_t kReadAt = 12;

}  // namespace

SensorMessage MakeSensorMessage(uint32_t type, int32_t value) {
    SensorMessage message;
    message.type = type;
    message.valueLow = uint32_t(value);
    message.valueHigh = value < 0 ? 0xFFFFFFFFu : 0u;
    return message;
}

std::vector<std::byte> PayloadOf(const SensorMessage& message) {
    std::vector<std::byte> payload(kSensorPayloadSize);
    const uint32_t words[] = {message.type, message.valueLow, message.valueHigh, message.extraLow,
                              message.extraHigh};
    for (size_t i = 0; i < std::size(words); ++i)
        StoreU32(payload.data() + 4 * i, words[i]);
    return payload;
}

SensorMessage SensorMessageFrom(std::span<const std::byte> payload) {
    uint32_t words[5] = {};
    for (size_t i = 0; i < std::size(words) && 4 * i + 4 <= payload.size(); ++i)
        words[i] = LoadU32(payload, 4 * i);
    return {words[0], words[1], words[2], words[3], words[4]};
}

CPacketMsg CPacketMsg::Borrow(std::span<std::byte> memory) {
    if (memory.size() <= kQueueHeaderSize || memory.size() > UINT32_MAX) {
        throw std::invalid_argument("notification queue memory of the wrong size");
    }
    return CPacketMsg(memory);
}

CPacketMsg CPacketMsg::Owned(size_t size) {
    std::vector<std::byte> owned(size);
    CPacketMsg queue = Borrow(owned);
    queue.owned_ = std::move(owned);  // the buffer moves with its bytes; the view stays valid
    queue.Initialize();
    return queue;
}

void CPacketMsg::Initialize() {
    StoreU32(memory_, kCapacityAt, Capacity());
    SetHeader(0, 0, 0);
}

uint32_t CPacketMsg::Unread() const {
    return LoadU32(memory_, kUnreadAt);
}
uint32_t CPacketMsg::WriteOffset() const {
    return LoadU32(memory_, kWriteAt);
}
uint32_t CPacketMsg::ReadOffset() const {
    return LoadU32(memory_, kReadAt);
}

void CPacketMsg::SetHeader(uint32_t unread, uint32_t writeOffset, uint32_t readOffset) {
    StoreU32(memory_, kUnreadAt, unread);
    StoreU32(memory_, kWriteAt, writeOffset);
    StoreU32(memory_, kReadAt, readOffset);
}

void CPacketMsg::Repair() {
    const uint64_t capacity = LoadU32(memory_, kCapacityAt);
    const uint64_t unread = Unread();
    const uint64_t write = WriteOffset();
    const uint64_t read = ReadOffset();
    if (capacity != Capacity() || write > capacity || read + unread != write) Initialize();
}

uint32_t CPacketMsg::OldestRecordSize() {
    const uint32_t unread = Unread();
    if (unread == 0) return 0;
    if (unread < kRecordHeaderSize) {
        Initialize();
        return 0;
    }
    const std::byte* record = Data() + ReadOffset();
    const uint32_t size = LoadU32(record);
    const uint32_t payloadSize = LoadU32(record + 4);
    if (size < kRecordHeaderSize || size > unread || payloadSize > size - kRecordHeaderSize) {
        Initialize();
        return 0;
    }
    return size;
}

void CPacketMsg::DropOldest(uint32_t recordSize) {
    const uint32_t unread = Unread() - recordSize;
    // Emptied: start again at the front.
    if (unread == 0) {
        SetHeader(0, 0, 0);
    } else {
        SetHeader(unread, WriteOffset(), ReadOffset() + recordSize);
    }
}

bool CPacketMsg::Append(std::span<const std::byte> payload) {
    Repair();
    const uint64_t recordSize = kRecordHeaderSize + uint64_t(payload.size());
    if (recordSize > Capacity()) return false;
    const uint32_t size = uint32_t(recordSize);
    while (Capacity() - Unread() < size) {
        const uint32_t oldest = OldestRecordSize();
        if (oldest == 0) break;  // emptied
        DropOldest(oldest);
    }
    if (Capacity() - WriteOffset() < size) {
        std::memmove(Data(), Data() + ReadOffset(), Unread());
        SetHeader(Unread(), Unread(), 0);
    }
    std::byte* record = Data() + WriteOffset();
    StoreU32(record, size);
    StoreU32(record + 4, uint32_t(payload.size()));
    if (!payload.empty()) std::memcpy(record + kRecordHeaderSize, payload.data(), payload.size());
    SetHeader(Unread() + size, WriteOffset() + size, ReadOffset());
    return true;
}

std::optional<std::vector<std::byte>> CPacketMsg::TakeOldest() {
    Repair();
    const uint32_t size = OldestRecordSize();
    if (size == 0) return std::nullopt;
    const std::byte* record = Data() + ReadOffset();
    const uint32_t payloadSize = LoadU32(record + 4);
    std::vector<std::byte> payload(record + kRecordHeaderSize,
                                   record + kRecordHeaderSize + payloadSize);
    DropOldest(size);
    return payload;
}

void CPacketMsg::MoveUnreadTo(CPacketMsg& destination) {
    while (auto payload = TakeOldest()) {
        destination.Append(*payload);
    }
}

}  // namespace tarvos::channel
