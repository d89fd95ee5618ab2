#pragma once
// The unit that travels in one direction of an exchange: an ordered list of arguments, each an
// opaque byte string.
//
//   offset 0       u32   count of arguments n
//   offset 4       u32   total size = 8 + 4n + sum of the argument sizes
//   offset 8       n u32 size of each argument
//   offset 8 + 4n        the arguments' bytes, in order, without padding
//
// The first argument of a request is the command code (u32), of a reply the result (u32).
// Packets come from another process: Arguments() checks every size against the total and the
// buffer and refuses a packet that does not add up, instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::channel {

inline constexpr size_t kPacketHeaderSize = 8;

// One argument to build a packet from; a null data pointer stands for `size` zero bytes.
struct PacketArgument {
    const void* data = nullptr;
    uint32_t size = 0;
};

using ArgumentViews = std::vector<std::span<const std::byte>>;

class CommandPacket {
public:
    CommandPacket() = default;
    // Takes the bytes of a packet as they arrived; nothing is checked until they are read.
    explicit CommandPacket(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}

    // Throws std::length_error when the packet would not fit its 32-bit sizes.
    static CommandPacket Build(std::span<const PacketArgument> arguments);
    static CommandPacket Build(std::initializer_list<PacketArgument> arguments) {
        return Build(std::span<const PacketArgument>(arguments.begin(), arguments.size()));
    }

    const std::vector<std::byte>& Bytes() const { return bytes_; }
    std::vector<std::byte>& Bytes() { return bytes_; }

    // Views of the arguments inside the packet; nullopt when the packet is malformed.
    std::optional<ArgumentViews> Arguments() const;

private:
    std::vector<std::byte> bytes_;
};

// Collects owned arguments and builds a packet of them.
class PacketBuilder {
public:
    PacketBuilder& AddU32(uint32_t value);
    PacketBuilder& AddU64(uint64_t value);
    PacketBuilder& AddBytes(std::span<const std::byte> bytes);
    PacketBuilder& AddZeros(uint32_t size);
    // UTF-16 with its terminating NUL; the text ends at its first NUL, as a wide C string does.
    PacketBuilder& AddWideString(std::u16string_view text);
    CommandPacket Build() const;

private:
    std::vector<std::vector<std::byte>> arguments_;
};

// Readers for single arguments; nullopt unless the argument is exactly of that shape.
std::optional<uint32_t> ReadU32(std::span<const std::byte> argument);
std::optional<uint64_t> ReadU64(std::span<const std::byte> argument);
// A UTF-16 string that is NUL-terminated inside the argument (an even number of bytes); the text
// up to the first NUL.
std::optional<std::u16string> ReadWideString(std::span<const std::byte> argument);

}  // namespace tarvos::channel
