#pragma once
// Files shipped next to the tarvos program in the product folder.

#include <filesystem>

namespace tarvos::cli {

// The folder of the running program (from /proc/self/exe).
std::filesystem::path ProductFolder();

// The template that self-decrypting files are built on.
std::filesystem::path StubTemplatePath();

}  // namespace tarvos::cli
