/*
 * Keeps a queue of length-prefixed records in a byte area, either borrowed from shared memory or
 * owned in a vector. The area starts with a header of capacity, unread bytes, write offset and
 * read offset. Each operation loads the header once and reinitialises the queue if the stored
 * capacity differs or read + unread == write <= capacity fails. It then works on that copy and
 * stores it back. Sensor messages travel as five 32-bit words.
 */
#include "channel/packet_msg.h"

#include <array>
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
    // Sign-extends into the high word: -5 gives 0xFFFFFFFB and 0xFFFFFFFF.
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
    // Only the whole words the payload holds are read and the rest stay zero, so a 10-byte payload
    // fills only type and valueLow.
    for (size_t i = 0; i < std::size(words) && 4 * i + 4 <= payload.size(); ++i)
        words[i] = LoadU32(payload, 4 * i);
    return {words[0], words[1], words[2], words[3], words[4]};
}

CPacketMsg CPacketMsg::Borrow(std::span<std::byte> memory) {
    // The area must be larger than the header, and its size must fit the 32-bit offsets.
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
    StoreHeader({});
}

uint32_t CPacketMsg::Unread() const {
    return LoadShared(kUnreadAt);
}
uint32_t CPacketMsg::WriteOffset() const {
    return LoadShared(kWriteAt);
}
uint32_t CPacketMsg::ReadOffset() const {
    return LoadShared(kReadAt);
}

uint32_t CPacketMsg::LoadShared(size_t offset) const {
    // Volatile: the compiler may not read the word again later in place of this copy, whatever
    // the other end writes meanwhile. A torn value is just another value the checks refuse.
    const volatile unsigned char* at =
        reinterpret_cast<const volatile unsigned char*>(memory_.data() + offset);
    std::array<unsigned char, 4> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = at[i];
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

void CPacketMsg::StoreHeader(const Header& header) {
    StoreU32(memory_, kUnreadAt, header.unread);
    StoreU32(memory_, kWriteAt, header.write);
    StoreU32(memory_, kReadAt, header.read);
}

CPacketMsg::Header CPacketMsg::LoadHeader() {
    const uint64_t capacity = LoadShared(kCapacityAt);
    const Header header{LoadShared(kUnreadAt), LoadShared(kWriteAt), LoadShared(kReadAt)};
    // Checked in 64 bits so that read + unread cannot wrap. With read 24 and unread 40, write 64
    // passes, while write 60 resets the queue and drops every record.
    if (capacity == Capacity() && header.write <= capacity &&
        uint64_t(header.read) + header.unread == header.write) {
        return header;
    }
    Initialize();
    return {};
}

std::optional<CPacketMsg::RecordSizes> CPacketMsg::OldestRecord(Header& header) {
    if (header.unread == 0) return std::nullopt;
    // read + unread == write <= capacity, so the record header below lies inside the data area.
    if (header.unread >= kRecordHeaderSize) {
        const size_t record = kQueueHeaderSize + header.read;
        const RecordSizes sizes{LoadShared(record), LoadShared(record + 4)};
        if (sizes.record >= kRecordHeaderSize && sizes.record <= header.unread &&
            sizes.payload <= sizes.record - kRecordHeaderSize) {
            return sizes;
        }
    }
    // Fewer unread bytes than a record header, or sizes that overrun them, empty both the queue
    // and the caller's copy.
    Initialize();
    header = {};
    return std::nullopt;
}

void CPacketMsg::DropOldest(Header& header, uint32_t recordSize) {
    header.unread -= recordSize;
    header.read += recordSize;
    // Emptied: start again at the front.
    if (header.unread == 0) header = {};
}

bool CPacketMsg::Append(std::span<const std::byte> payload) {
    // Summed in 64 bits so that a huge payload cannot wrap; a record larger than the whole area is
    // refused with false.
    const uint64_t recordSize = kRecordHeaderSize + uint64_t(payload.size());
    if (recordSize > Capacity()) return false;
    // The other end may rewrite the header at any time: every decision below is made on this
    // one copy, checked once, and the header is written back from it at the end.
    Header header = LoadHeader();
    const uint32_t size = uint32_t(recordSize);
    // The loop stops once enough space is free, or once OldestRecord has emptied a damaged queue,
    // and the capacity check above then leaves room.
    while (Capacity() - header.unread < size) {
        const auto oldest = OldestRecord(header);
        if (!oldest) break;  // emptied
        DropOldest(header, oldest->record);
    }
    // Compacts when the tail is short. With capacity 100, read 60, unread 30, write 90 and a
    // 20-byte record, memmove puts the 30 unread bytes at offset 0 and the record goes at 30.
    if (Capacity() - header.write < size) {
        std::memmove(Data(), Data() + header.read, header.unread);
        header.write = header.unread;
        header.read = 0;
    }
    std::byte* record = Data() + header.write;
    StoreU32(record, size);
    StoreU32(record + 4, uint32_t(payload.size()));
    if (!payload.empty()) std::memcpy(record + kRecordHeaderSize, payload.data(), payload.size());
    header.unread += size;
    header.write += size;
    StoreHeader(header);
    return true;
}

std::optional<std::vector<std::byte>> CPacketMsg::TakeOldest() {
    Header header = LoadHeader();
    const auto oldest = OldestRecord(header);
    if (!oldest) return std::nullopt;
    const std::byte* payload = Data() + header.read + kRecordHeaderSize;
    // Only the payload's own length is copied, which may be less than the record size minus its
    // header.
    std::vector<std::byte> taken(payload, payload + oldest->payload);
    DropOldest(header, oldest->record);
    StoreHeader(header);
    return taken;
}

void CPacketMsg::MoveUnreadTo(CPacketMsg& destination) {
    while (auto payload = TakeOldest()) {
        // The destination drops its own oldest records to make room, and a record too large for it
        // is not kept.
        destination.Append(*payload);
    }
}

}  // namespace tarvos::channel
