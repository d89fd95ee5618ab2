#pragma once
// install and uninstall: each lays out or removes the product in the machine root, reporting every
// step on standard output. Both can run again over their own result. Throw on failure.

#include <filesystem>

namespace tarvos::setup {

void Install(const std::filesystem::path& productSource);
void Uninstall(bool purge);

}  // namespace tarvos::setup
