#pragma once
// The frames of the local-server connection. Every frame is a 32-bit little-endian body length
// and the body; bodies start with the kind and the call number:
//
//   CreateInstance  clsid, iid                         -> Reply (objectId)
//   QueryInterface  objectId, iid                      -> Reply (objectId)
//   AddRef          objectId                           -> Reply (count)
//   Release         objectId                           (no reply)
//   Invoke          objectId, iid, method, values      -> Reply (values)
//   Reply           result, objectId, count, values    (call number of the request)
//
// A GUID is its 16 bytes in memory order (three little-endian fields and 8 bytes); a value is a
// tag and its data: int32 and uint32 4 bytes, a string its length in UTF-16 units and the units,
// a null string nothing, a blob its length and bytes. Every length is checked against what the
// frame holds; a frame that breaks a rule ends its connection.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/value.h"

namespace tarvos::platform::com::wire {

inline constexpr uint32_t kMaxFrame = 16u << 20;
inline constexpr uint32_t kMaxValues = 1024;

enum class Kind : uint8_t {
    kCreateInstance = 1,
    kQueryInterface = 2,
    kAddRef = 3,
    kRelease = 4,
    kInvoke = 5,
    kReply = 0x80,
};

struct Message {
    Kind kind = Kind::kReply;
    uint32_t callId = 0;
    Guid clsid;                 // CreateInstance
    Guid iid;                   // CreateInstance, QueryInterface, Invoke
    uint64_t objectId = 0;      // every kind but CreateInstance; the new object in a Reply
    uint32_t method = 0;        // Invoke
    HRESULT result = S_OK;      // Reply
    uint32_t count = 0;         // Reply to AddRef
    std::vector<Value> values;  // Invoke, Reply
};

struct MalformedFrame : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole frame, length included.
std::vector<uint8_t> Encode(const Message& message);
// A frame's body (without its length). Throws MalformedFrame.
Message Decode(std::span<const uint8_t> body);
// The body length announced by a frame's first 4 bytes. Throws MalformedFrame above kMaxFrame.
uint32_t BodyLength(const uint8_t (&header)[4]);

}  // namespace tarvos::platform::com::wire
