/*
 * Turns requests and replies into frame bodies and moves frames over a blocking socket. Every
 * integer, in bodies and frame headers alike, is four bytes little-endian, written by PutU32 and
 * read by GetU32, so encoding and decoding must stay in step with the layouts declared for the
 * protocol. The decoders check only lengths and the operation range. The caller frames an encoded
 * body with WriteFrame and reads it back with ReadFrame.
 */
#include "bank_protocol.h"

#include <cerrno>

#include "platform/socket_io.h"

namespace tarvos::fpvendor::protocol {
namespace {

// Lowest byte first: 258 becomes the bytes 02 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The caller must supply at least four bytes; nothing here checks the span's size.
uint32_t GetU32(std::span<const uint8_t> in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

std::vector<uint8_t> EncodeRequest(const Request& request) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(request.op));
    PutU32(out, uint32_t(request.number));
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

std::optional<Request> DecodeRequest(std::span<const uint8_t> body) {
    if (body.size() < 5) return std::nullopt;
    const uint8_t op = body[0];
    // Only operation bytes from kTimeStamp (1) to kQuit (12) are accepted; 0 or 13 is refused.
    if (op < uint8_t(Op::kTimeStamp) || op > uint8_t(Op::kQuit)) return std::nullopt;
    Request request;
    request.op = Op(op);
    // The cast back to int32_t restores negative numbers sent as their two's-complement bits.
    request.number = int32_t(GetU32(body.subspan(1)));
    request.data.assign(body.begin() + 5, body.end());
    return request;
}

std::vector<uint8_t> EncodeReply(const Reply& reply) {
    std::vector<uint8_t> out;
    PutU32(out, uint32_t(reply.status));
    out.insert(out.end(), reply.data.begin(), reply.data.end());
    return out;
}

std::optional<Reply> DecodeReply(std::span<const uint8_t> body) {
    if (body.size() < 4) return std::nullopt;
    Reply reply;
    reply.status = int32_t(GetU32(body));
    reply.data.assign(body.begin() + 4, body.end());
    return reply;
}

bool WriteFrame(int fd, std::span<const uint8_t> body) {
    // Bodies over kMaxFrame (65536 bytes) are refused before anything is sent, so this side never
    // sends a frame the peer's ReadFrame would reject.
    if (body.size() > kMaxFrame) return false;
    std::vector<uint8_t> frame;
    frame.reserve(4 + body.size());
    PutU32(frame, uint32_t(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return tarvos::platform::SendAll(fd, frame.data(), frame.size());
}

std::optional<std::vector<uint8_t>> ReadFrame(int fd) {
    uint8_t header[4];
    if (!tarvos::platform::ReceiveAll(fd, header, sizeof header)) return std::nullopt;
    const uint32_t length = GetU32(header);
    // An oversized header length is rejected before allocating, so a bad length cannot make a huge
    // buffer.
    if (length > kMaxFrame) return std::nullopt;
    std::vector<uint8_t> body(length);
    if (!tarvos::platform::ReceiveAll(fd, body.data(), body.size())) return std::nullopt;
    return body;
}

}  // namespace tarvos::fpvendor::protocol
