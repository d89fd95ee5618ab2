/*
 * Builds and parses command packets: a header whose first two words are the argument count and the
 * total size, then one 32-bit size per argument, then the arguments' bytes back to back.
 * PacketBuilder keeps each argument as its own byte vector and hands them to CommandPacket::Build.
 * Arguments checks that a received packet's sizes add up before handing out views into it, and the
 * Read helpers decode one argument each.
 */
#include "channel/command_packet.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "byte_io.h"

namespace tarvos::channel {

using detail::LoadU32;
using detail::StoreU32;

CommandPacket CommandPacket::Build(std::span<const PacketArgument> arguments) {
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    // Summed in 64 bits, so many or large arguments cannot wrap before the limit check; arguments
    // of 4 and 8 bytes make the header, 8 size bytes and 12 data bytes.
    uint64_t total = kPacketHeaderSize + 4 * uint64_t(arguments.size());
    for (const PacketArgument& argument : arguments)
        total += argument.size;
    if (arguments.size() > kLimit || total > kLimit) {
        throw std::length_error("command packet larger than its 32-bit sizes can describe");
    }
    std::vector<std::byte> bytes(static_cast<size_t>(total));
    StoreU32(bytes.data(), uint32_t(arguments.size()));
    StoreU32(bytes.data() + 4, uint32_t(total));
    size_t sizeAt = kPacketHeaderSize;
    // Data starts after the whole size table, so the two cursors never overlap.
    size_t dataAt = kPacketHeaderSize + 4 * arguments.size();
    for (const PacketArgument& argument : arguments) {
        StoreU32(bytes.data() + sizeAt, argument.size);
        sizeAt += 4;
        // The buffer is zero-filled, which is what a null argument asks for.
        if (argument.data != nullptr && argument.size > 0) {
            std::memcpy(bytes.data() + dataAt, argument.data, argument.size);
        }
        dataAt += argument.size;
    }
    return CommandPacket(std::move(bytes));
}

std::optional<ArgumentViews> CommandPacket::Arguments() const {
    const std::span<const std::byte> bytes(bytes_);
    if (bytes.size() < kPacketHeaderSize) return std::nullopt;
    const uint64_t count = LoadU32(bytes, 0);
    const uint64_t total = LoadU32(bytes, 4);
    // The total word must match the received length exactly.
    if (total != bytes.size()) return std::nullopt;
    const uint64_t dataStart = kPacketHeaderSize + 4 * count;
    // Checked before any size is read, so a huge count cannot send the size table past the
    // buffer's end.
    if (dataStart > total) return std::nullopt;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; ++i)
        sum += LoadU32(bytes, size_t(kPacketHeaderSize + 4 * i));
    // The sizes, summed in 64 bits, must fill the rest exactly; that keeps every subspan below in
    // bounds.
    if (dataStart + sum != total) return std::nullopt;

    ArgumentViews views;
    views.reserve(size_t(count));
    size_t at = size_t(dataStart);
    for (uint64_t i = 0; i < count; ++i) {
        const size_t size = LoadU32(bytes, size_t(kPacketHeaderSize + 4 * i));
        views.push_back(bytes.subspan(at, size));
        at += size;
    }
    return views;
}

PacketBuilder& PacketBuilder::AddU32(uint32_t value) {
    std::vector<std::byte> bytes(4);
    StoreU32(bytes.data(), value);
    arguments_.push_back(std::move(bytes));
    return *this;
}

PacketBuilder& PacketBuilder::AddU64(uint64_t value) {
    std::vector<std::byte> bytes(8);
    StoreU32(bytes.data(), uint32_t(value));
    // Low word first, as ReadU64 reads it back.
    StoreU32(bytes.data() + 4, uint32_t(value >> 32));
    arguments_.push_back(std::move(bytes));
    return *this;
}

PacketBuilder& PacketBuilder::AddBytes(std::span<const std::byte> bytes) {
    arguments_.emplace_back(bytes.begin(), bytes.end());
    return *this;
}

PacketBuilder& PacketBuilder::AddZeros(uint32_t size) {
    arguments_.emplace_back(size);
    return *this;
}

PacketBuilder& PacketBuilder::AddWideString(std::u16string_view text) {
    // The text is cut at its first null, and the zero-filled vector's last unit becomes the one
    // terminator, so ReadWideString returns the same text.
    text = text.substr(0, text.find(u'\0'));
    std::vector<std::byte> bytes((text.size() + 1) * sizeof(char16_t));
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    arguments_.push_back(std::move(bytes));
    return *this;
}

CommandPacket PacketBuilder::Build() const {
    std::vector<PacketArgument> arguments;
    arguments.reserve(arguments_.size());
    for (const auto& argument : arguments_) {
        // Checked per argument before narrowing its size to 32 bits; Build then checks the total.
        if (argument.size() > std::numeric_limits<uint32_t>::max()) {
            throw std::length_error("command packet argument larger than 4 GiB");
        }
        arguments.push_back({argument.data(), uint32_t(argument.size())});
    }
    return CommandPacket::Build(arguments);
}

std::optional<uint32_t> ReadU32(std::span<const std::byte> argument) {
    if (argument.size() != 4) return std::nullopt;
    return LoadU32(argument, 0);
}

std::optional<uint64_t> ReadU64(std::span<const std::byte> argument) {
    if (argument.size() != 8) return std::nullopt;
    return uint64_t(LoadU32(argument, 0)) | uint64_t(LoadU32(argument, 4)) << 32;
}

std::optional<std::u16string> ReadWideString(std::span<const std::byte> argument) {
    // Odd lengths are refused; the text ends at the first null unit, and an argument without one
    // yields nullopt.
    if (argument.size() % sizeof(char16_t) != 0) return std::nullopt;
    std::u16string text;
    for (size_t at = 0; at < argument.size(); at += sizeof(char16_t)) {
        char16_t unit = 0;
        std::memcpy(&unit, argument.data() + at, sizeof unit);
        if (unit == u'\0') return text;
        text.push_back(unit);
    }
    return std::nullopt;
}

}  // namespace tarvos::channel
