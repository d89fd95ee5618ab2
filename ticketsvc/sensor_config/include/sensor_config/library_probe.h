#pragma once
// Loading a sensor vendor's library to learn whether that sensor's software is installed. A
// library that loads stays loaded for the life of the process.

#include <filesystem>
#include <string_view>

namespace tarvos::ticketsvc {

// The folder of the running program (/proc/self/exe): the product folder.
std::filesystem::path ProductFolder();

// Loads `fileName` from `folder`. Only a plain file name is taken: an empty name, "." or "..", or
// one holding a path separator or a zero never loads, so a configuration file cannot point the
// service at a library elsewhere.
bool LoadLibraryFromFolder(const std::filesystem::path& folder, std::u16string_view fileName);

// LoadLibraryFromFolder(ProductFolder(), fileName).
bool LoadLibraryFromProductFolder(std::u16string_view fileName);

}  // namespace tarvos::ticketsvc
