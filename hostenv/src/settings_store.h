#pragma once
// Reading and writing the numbered settings: the algorithms behind HT_ReadINIFile and
// HT_WriteINIFile. Failures throw HostError with the status the exports return.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvos::hostenv {

// Reads an item into a buffer of `bytes` bytes. On return `bytes` is the size of the value; when
// the buffer is too small (3002) it is the size needed. A missing or malformed value is repaired
// with the item's default and read again.
void ReadItem(int32_t number, char16_t* buffer, uint32_t& bytes);
// The ANSI form: a buffer of `chars` characters.
void ReadItemAnsi(int32_t number, char* buffer, uint32_t& chars);
void WriteItem(int32_t number, std::u16string_view text);
// The ANSI form: at most 256 characters, each defined in the code page.
void WriteItemAnsi(int32_t number, std::string_view text);

// The library's own reads: the item's text as read with a buffer of that size.
std::u16string ReadItemText(int32_t number, uint32_t byteCount);
std::string ReadItemAnsiText(int32_t number, uint32_t charCount);

}  // namespace tarvos::hostenv
