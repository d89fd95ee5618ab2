#pragma once
// The folder this library was loaded from: the product folder, where the vendor libraries are
// installed beside it.

#include <filesystem>

namespace tarvos::fplink {

std::filesystem::path LibraryFolder();

}  // namespace tarvos::fplink
