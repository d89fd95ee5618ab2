#pragma once
// The values a remote call carries, inputs and outputs alike: 32-bit signed and unsigned
// integers, BSTR strings (a null string stays distinct from an empty one) and byte blobs.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/bstr.h"

namespace tarvos::platform::com {

class Value {
public:
    enum class Type : uint8_t { kInt32 = 1, kUInt32 = 2, kString = 3, kBlob = 4 };

    static Value Int32(int32_t value) { return Value(value); }
    static Value UInt32(uint32_t value) { return Value(value); }
    static Value String(std::u16string_view text) {
        return Value(StringData{std::u16string(text)});
    }
    static Value NullString() { return Value(StringData{std::nullopt}); }
    // A BSTR's characters, embedded zeros included; a null BSTR gives a null string.
    static Value FromBstr(BSTR text);
    static Value Blob(std::vector<uint8_t> bytes) { return Value(std::move(bytes)); }

    Type type() const { return Type(data_.index() + 1); }
    bool Is(Type type) const { return this->type() == type; }

    // The accessors throw std::invalid_argument when the value holds another type.
    int32_t AsInt32() const;
    uint32_t AsUInt32() const;
    bool IsNullString() const;               // false for any other type
    const std::u16string& AsString() const;  // the empty string for a null string
    // A new BSTR owned by the caller: null for a null string.
    Bstr ToBstr() const;
    const std::vector<uint8_t>& AsBlob() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    struct StringData {
        std::optional<std::u16string> text;
        friend bool operator==(const StringData&, const StringData&) = default;
    };
    using Data = std::variant<int32_t, uint32_t, StringData, std::vector<uint8_t>>;
    explicit Value(Data data) : data_(std::move(data)) {}

    Data data_;
};

// Whether the values have exactly these types, in this order: proxies check a reply's outputs
// and stubs a call's inputs with it before reading them.
bool HasTypes(std::span<const Value> values, std::initializer_list<Value::Type> types);

}  // namespace tarvos::platform::com
