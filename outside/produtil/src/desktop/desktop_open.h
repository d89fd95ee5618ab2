#pragma once
// Opening documents and web pages with the desktop's handler.

#include <filesystem>
#include <string>
#include <string_view>

namespace produtil {

// Starts the handler for an address and lets it run on its own (a thread collects it when it
// ends). False when the handler cannot be started.
bool OpenWithDesktop(const std::string& address);

// "file://" and the host path with every byte outside the unreserved set and '/' escaped; the
// fragment, when given, follows after '#'.
std::string FileAddress(const std::filesystem::path& file, std::string_view fragment = {});

// Escapes every byte outside the unreserved set (letters, digits, "-._~") as %XX.
std::string PercentEncode(std::string_view text, std::string_view alsoKeep = {});

}  // namespace produtil
