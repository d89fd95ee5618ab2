/*
 * Checked accessors of Value: each As method returns the alternative the value holds and throws
 * std::invalid_argument when it holds another type. String values keep a null string apart from an
 * empty one, and BSTR conversion carries that difference both ways. HasTypes checks a call's
 * values against an expected list of types, position by position.
 */
#include <new>

#include "platform/com/value.h"

namespace tarvos::platform::com {
namespace {

[[noreturn]] void WrongType(const char* wanted) {
    throw std::invalid_argument(std::string("call value is not ") + wanted);
}

}  // namespace

Value Value::FromBstr(BSTR text) {
    // A null BSTR becomes a null string, not an empty one, so ToBstr gives it back as a null Bstr.
    if (text == nullptr) return NullString();
    return String(std::u16string_view(text, SysStringLen(text)));
}

int32_t Value::AsInt32() const {
    if (const auto* v = std::get_if<int32_t>(&data_)) return *v;
    WrongType("a 32-bit integer");
}

uint32_t Value::AsUInt32() const {
    if (const auto* v = std::get_if<uint32_t>(&data_)) return *v;
    WrongType("an unsigned 32-bit integer");
}

bool Value::IsNullString() const {
    const auto* v = std::get_if<StringData>(&data_);
    return v != nullptr && !v->text;
}

const std::u16string& Value::AsString() const {
    static const std::u16string kEmpty;
    // A null string reads as empty here; IsNullString is the only way to tell the two apart.
    if (const auto* v = std::get_if<StringData>(&data_)) return v->text ? *v->text : kEmpty;
    WrongType("a string");
}

Bstr Value::ToBstr() const {
    if (IsNullString()) return Bstr();
    return Bstr(AsString());
}

const std::vector<uint8_t>& Value::AsBlob() const {
    if (const auto* v = std::get_if<std::vector<uint8_t>>(&data_)) return *v;
    WrongType("a byte blob");
}

bool HasTypes(std::span<const Value> values, std::initializer_list<Value::Type> types) {
    // The lengths must match, so three values against two types fail even if the first two match.
    if (values.size() != types.size()) return false;
    size_t i = 0;
    for (const Value::Type type : types) {
        if (!values[i++].Is(type)) return false;
    }
    return true;
}

}  // namespace tarvos::platform::com
