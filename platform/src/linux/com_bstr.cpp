#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/bstr.h"
#include "platform/text.h"

namespace tarvos::platform::com {
namespace {

// The byte length sits in the 4 bytes before the characters.
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocString(const char16_t* text) {
    if (text == nullptr) return nullptr;
    const size_t length = WideLength(text);
    if (length > std::numeric_limits<uint32_t>::max()) return nullptr;
    return SysAllocStringLen(text, uint32_t(length));
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
    // The byte length must fit the 32-bit prefix, with room for the prefix and the terminator.
    if (length > (std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(char16_t)) / 2) {
        return nullptr;
    }
    const size_t bytes = size_t(length) * sizeof(char16_t);
    // malloc: a BSTR is freed by SysFreeString from C callers too, never by delete.
    void* block = std::malloc(kPrefix + bytes + sizeof(char16_t));
    if (block == nullptr) return nullptr;
    auto* prefix = static_cast<uint32_t*>(block);
    *prefix = uint32_t(bytes);
    auto* characters = reinterpret_cast<char16_t*>(static_cast<unsigned char*>(block) + kPrefix);
    if (text != nullptr) {
        std::memcpy(characters, text, bytes);
    } else {
        std::memset(characters, 0, bytes);
    }
    characters[length] = u'\0';
    return characters;
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(PrefixOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : *PrefixOf(text);
}

uint32_t SysStringLen(BSTR text) {
    return SysStringByteLen(text) / uint32_t(sizeof(char16_t));
}

Bstr::Bstr(std::u16string_view text)
    : text_(text.size() > std::numeric_limits<uint32_t>::max()
                ? nullptr
                : SysAllocStringLen(text.data(), uint32_t(text.size()))) {
    if (text_ == nullptr) throw std::bad_alloc();
}

}  // namespace tarvos::platform::com
