/*
 * Turns Messages into length-prefixed frames and back. Encode writes a four-byte body length, then
 * the kind, the callId and only the fields that kind uses; BodyLength reads that header on the
 * receiving side, and Decode parses the body that follows it. All integers are little-endian
 * whatever the host, and each value carries a one-byte tag ahead of its data. Size limits are
 * checked when writing and when reading, and any breach throws MalformedFrame.
 */
#include "com_wire.h"

#include <cstring>
#include <limits>

namespace tarvos::platform::com::wire {
namespace {

// These numbers are the bytes on the wire and must agree on both ends; a null string is its own
// tag and carries no length.
enum class Tag : uint8_t { kInt32 = 1, kUInt32 = 2, kString = 3, kNullString = 4, kBlob = 5 };

class Writer {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    // Least significant byte first, e.g. 0x01020304 goes out as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    // The low half goes first, so a 64-bit value is two U32s in little-endian order.
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    // data1 to data3 are written little-endian field by field and data4 as its eight raw bytes, 16
    // bytes in all.
    void Id(const Guid& g) {
        U32(g.data1);
        U8(uint8_t(g.data2));
        U8(uint8_t(g.data2 >> 8));
        U8(uint8_t(g.data3));
        U8(uint8_t(g.data3 >> 8));
        bytes_.insert(bytes_.end(), g.data4.begin(), g.data4.end());
    }
    void Length(size_t n) {
        // Checked here so the uint32_t cast never cuts a length; Encode still checks the whole
        // body afterwards.
        if (n > kMaxFrame) throw MalformedFrame("value too large for a frame");
        U32(uint32_t(n));
    }
    void Values(const std::vector<Value>& values) {
        if (values.size() > kMaxValues) throw MalformedFrame("too many values for a frame");
        U32(uint32_t(values.size()));
        for (const Value& value : values) {
            switch (value.type()) {
                case Value::Type::kInt32:
                    U8(uint8_t(Tag::kInt32));
                    U32(uint32_t(value.AsInt32()));
                    break;
                case Value::Type::kUInt32:
                    U8(uint8_t(Tag::kUInt32));
                    U32(value.AsUInt32());
                    break;
                case Value::Type::kString:
                    if (value.IsNullString()) {
                        U8(uint8_t(Tag::kNullString));
                    } else {
                        const std::u16string& text = value.AsString();
                        U8(uint8_t(Tag::kString));
                        Length(text.size());
                        // Each UTF-16 unit takes two bytes, low first, and Length counts units,
                        // not bytes: u"ab" gives the length 2, then 61 00 62 00.
                        for (const char16_t c : text) {
                            U8(uint8_t(c));
                            U8(uint8_t(c >> 8));
                        }
                    }
                    break;
                case Value::Type::kBlob: {
                    const auto& blob = value.AsBlob();
                    U8(uint8_t(Tag::kBlob));
                    Length(blob.size());
                    bytes_.insert(bytes_.end(), blob.begin(), blob.end());
                    break;
                }
            }
        }
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::span<const uint8_t> Take(size_t n) {
        // Compared against the remaining count, so a huge n cannot overflow at_ + n.
        if (n > bytes_.size() - at_) throw MalformedFrame("frame ends inside a field");
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }
    uint8_t U8() { return Take(1)[0]; }
    uint32_t U32() {
        const auto b = Take(4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t U64() {
        const uint64_t low = U32();
        return low | uint64_t(U32()) << 32;
    }
    Guid Id() {
        Guid g;
        g.data1 = U32();
        const auto b = Take(4);
        g.data2 = uint16_t(b[0] | b[1] << 8);
        g.data3 = uint16_t(b[2] | b[3] << 8);
        const auto tail = Take(8);
        std::memcpy(g.data4.data(), tail.data(), 8);
        return g;
    }
    std::vector<Value> Values() {
        const uint32_t count = U32();
        if (count > kMaxValues) throw MalformedFrame("too many values");
        std::vector<Value> values;
        // count was capped above, so a count taken from the frame cannot ask for a huge
        // reservation.
        values.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            switch (Tag(U8())) {
                case Tag::kInt32:
                    values.push_back(Value::Int32(int32_t(U32())));
                    break;
                case Tag::kUInt32:
                    values.push_back(Value::UInt32(U32()));
                    break;
                case Tag::kString: {
                    const uint32_t units = U32();
                    // Checked before the multiplication and before the string is made, so a large
                    // unit count from the frame allocates nothing.
                    if (units > (bytes_.size() - at_) / 2) {
                        throw MalformedFrame("string runs past the frame");
                    }
                    const auto raw = Take(size_t(units) * 2);
                    std::u16string text(units, u'\0');
                    for (uint32_t k = 0; k < units; ++k)
                        text[k] = char16_t(raw[2 * k] | raw[2 * k + 1] << 8);
                    values.push_back(Value::String(text));
                    break;
                }
                case Tag::kNullString:
                    values.push_back(Value::NullString());
                    break;
                case Tag::kBlob: {
                    // Take bounds the blob by the bytes left, so a length past the frame throws
                    // before any copy.
                    const auto raw = Take(U32());
                    values.push_back(Value::Blob({raw.begin(), raw.end()}));
                    break;
                }
                default:
                    throw MalformedFrame("unknown value tag");
            }
        }
        return values;
    }
    void End() const {
        // Trailing bytes are an error, so a frame's length must match its message exactly.
        if (at_ != bytes_.size()) throw MalformedFrame("bytes after the message");
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> Encode(const Message& m) {
    Writer w;
    w.U32(0);  // the body length, filled in below
    w.U8(uint8_t(m.kind));
    w.U32(m.callId);
    switch (m.kind) {
        case Kind::kCreateInstance:
            w.Id(m.clsid);
            w.Id(m.iid);
            break;
        case Kind::kQueryInterface:
            w.U64(m.objectId);
            w.Id(m.iid);
            break;
        case Kind::kAddRef:
        case Kind::kRelease:
            w.U64(m.objectId);
            break;
        case Kind::kInvoke:
            w.U64(m.objectId);
            w.Id(m.iid);
            w.U32(m.method);
            w.Values(m.values);
            break;
        case Kind::kReply:
            w.U32(uint32_t(m.result));
            w.U64(m.objectId);
            w.U32(m.count);
            w.Values(m.values);
            break;
    }
    auto& bytes = w.bytes();
    // The four header bytes are not counted in the body length.
    const size_t body = bytes.size() - 4;
    // Checked on the whole body, since values each under the limit can still add up past it.
    if (body > kMaxFrame) throw MalformedFrame("message too large for a frame");
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(body >> (8 * i));
    return std::move(bytes);
}

Message Decode(std::span<const uint8_t> body) {
    Reader r(body);
    Message m;
    // An unknown kind byte is cast as is and then caught by the default case below.
    m.kind = Kind(r.U8());
    m.callId = r.U32();
    switch (m.kind) {
        case Kind::kCreateInstance:
            m.clsid = r.Id();
            m.iid = r.Id();
            break;
        case Kind::kQueryInterface:
            m.objectId = r.U64();
            m.iid = r.Id();
            break;
        case Kind::kAddRef:
        case Kind::kRelease:
            m.objectId = r.U64();
            break;
        case Kind::kInvoke:
            m.objectId = r.U64();
            m.iid = r.Id();
            m.method = r.U32();
            m.values = r.Values();
            break;
        case Kind::kReply:
            // The HRESULT travels as its raw 32 bits, so failure codes keep their sign.
            m.result = HRESULT(r.U32());
            m.objectId = r.U64();
            m.count = r.U32();
            m.values = r.Values();
            break;
        default:
            throw MalformedFrame("unknown message kind");
    }
    r.End();
    return m;
}

// The receiver reads the body length from the first four bytes; a length over kMaxFrame is refused
// here.
uint32_t BodyLength(const uint8_t (&header)[4]) {
    const uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 |
                            uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
    if (length > kMaxFrame) throw MalformedFrame("frame too large");
    return length;
}

}  // namespace tarvos::platform::com::wire
