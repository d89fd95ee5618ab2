#pragma once
// The bank service's wire protocol over its Unix stream socket. Every message is a frame: a
// 32-bit little-endian length (at most kMaxFrame) and that many bytes. A request is an operation
// byte, a 32-bit little-endian number (slot, finger, profile state or milliseconds) and data; a
// reply is a 32-bit little-endian status and data. One request, one reply, in turn, on a
// connection.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvos::fpvendor::protocol {

inline constexpr uint32_t kMaxFrame = 64 * 1024;

enum class Op : uint8_t {
    kTimeStamp = 1,    // reply data: the stamp
    kSetPassword = 2,  // number: slot; data: sealed "<stamp>;<password>"
    kGetPassword = 3,  // number: slot; data: sealed token; reply data: sealed "<stamp>;<password>"
    kDelPassword = 4,  // number: slot; data: sealed token
    kVerify = 5,       // data: sealed token; reply data: sealed "<stamp>;<code>"
    kAbortVerify = 6,  // data: sealed token
    kProfile = 7,      // reply status: the profile answer
    kPresentFinger = 8,      // number: Finger; reply data: "waiting" or "queued"
    kSetProfile = 9,         // number: ProfileState
    kSetVerifyTimeout = 10,  // number: milliseconds
    kStatus = 11,            // reply data: "name=value" lines
    kQuit = 12,
};

enum class Finger : int32_t { kMatch = 0, kMismatch = 5, kTimeout = 20 };
enum class ProfileState : int32_t { kEnrolled = 0, kNone = 1, kState21 = 21 };

struct Request {
    Op op = Op::kStatus;
    int32_t number = 0;
    std::vector<uint8_t> data;
};

struct Reply {
    int32_t status = 0;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> EncodeRequest(const Request& request);
std::optional<Request> DecodeRequest(std::span<const uint8_t> body);
std::vector<uint8_t> EncodeReply(const Reply& reply);
std::optional<Reply> DecodeReply(std::span<const uint8_t> body);

// Blocking frame I/O on a socket; false / nullopt when the peer went or sent a bad frame.
bool WriteFrame(int fd, std::span<const uint8_t> body);
std::optional<std::vector<uint8_t>> ReadFrame(int fd);

}  // namespace tarvos::fpvendor::protocol
