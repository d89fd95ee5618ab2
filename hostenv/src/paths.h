#pragma once
// Paths derived from the settings: the Coffer image path, the temporary folder, and the bounded
// path-component append the suite uses on caller buffers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvos::hostenv {

inline constexpr size_t kMaxPath = 260;

// Item 13 into a buffer of 260 characters.
void GetDiskFilePath(char16_t* buffer);
void GetDiskFilePathAnsi(char* buffer);
// 3007 for more than 260 characters.
void SetDiskFilePath(const char16_t* path);
void SetDiskFilePathAnsi(const char* path);

// The user's temporary folder with "Tarvos\" below it, created. `chars` is the buffer's size in
// characters; on return (and with 3002) the characters the path needs with its terminator.
void GetTempFolderPath(char16_t* buffer, uint32_t& chars);
void GetTempFolderPathAnsi(char* buffer, uint32_t& chars);

// Appends a backslash (unless the text ends with one) and the component, if all of it fits in
// `size` characters with the terminator; otherwise leaves the buffer as it is and answers false.
bool AppendComponent(char16_t* buffer, uint32_t size, const char16_t* component);
bool AppendComponent(char* buffer, uint32_t size, const char* component);

}  // namespace tarvos::hostenv
