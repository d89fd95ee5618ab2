#pragma once
// BSTR strings: UTF-16 text allocated with a 32-bit byte-length prefix in front of the characters
// and a terminating zero behind them; a BSTR points at the characters. A null BSTR is a valid
// empty string for every function here, but stays distinct from an allocated empty string when it
// travels in a call.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tarvos::platform::com {

using BSTR = char16_t*;

// A copy of a zero-terminated string (null for null or when memory runs out).
BSTR SysAllocString(const char16_t* text);
// `length` characters copied from text, or zeroed when text is null; embedded zeros are kept.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
// Characters in the string (0 for null), from its length prefix.
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);

// Owns one BSTR and frees it when it goes.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    ~Bstr() { SysFreeString(text_); }
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    // Takes ownership of a BSTR allocated with SysAllocString*.
    static Bstr Attach(BSTR text) {
        Bstr owner;
        owner.text_ = text;
        return owner;
    }
    // Hands the BSTR over to the caller, who frees it.
    BSTR Detach() { return std::exchange(text_, nullptr); }

    BSTR get() const { return text_; }
    bool IsNull() const { return text_ == nullptr; }
    uint32_t length() const { return SysStringLen(text_); }
    std::u16string_view view() const { return {text_ ? text_ : u"", length()}; }

private:
    BSTR text_ = nullptr;
};

}  // namespace tarvos::platform::com
