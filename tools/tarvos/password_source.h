#pragma once
// Where the password comes from: the first line of --password-file, or the terminal (without
// echo). The password never goes to stdout, stderr or a log.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/secret.h"

namespace tarvos::cli {

using platform::SecretText;
// A password as the user gave it (UTF-8).
using SecretPassword = SecretText<char>;

enum class PasswordPurpose {
    kOpen,     // asked once
    kProtect,  // for new encrypted files: asked twice on the terminal, a mismatch is refused
};

// No password could be had; what() says why.
class PasswordUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Longest password accepted, in UTF-8 bytes.
inline constexpr size_t kMaxPasswordBytes = 1024;

// How the terminal asks: "<label>: ", then "Repeat <label, lower case>: " for kProtect; what a
// mismatch leaves undone ("nothing was encrypted").
struct PasswordPrompt {
    std::string_view label = "Password";
    std::string_view untouched = "nothing was encrypted";
};

// Throws PasswordUnavailable, or Cancelled when Ctrl-C interrupts the prompt.
SecretPassword ObtainPassword(const std::optional<std::filesystem::path>& passwordFile,
                              PasswordPurpose purpose, const PasswordPrompt& prompt = {});

}  // namespace tarvos::cli
