#pragma once
// The tarvos commands. Each returns the exit status; failures of the run as a whole (no password,
// no output folder, ...) are thrown as RunError, UsageError, PasswordUnavailable or Cancelled.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "command_line.h"

namespace tarvos::cli {

// The run cannot start; what() says why.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int RunCommand(const Invocation& invocation);

int RunEncrypt(const Invocation& invocation);
int RunDecrypt(const Invocation& invocation);
int RunCheck(const Invocation& invocation);
int RunHint(const Invocation& invocation);
int RunLock(const Invocation& invocation);
int RunCoffer(const CofferInvocation& invocation);

// The absolute --out folder; throws RunError unless it is an existing folder.
std::optional<std::filesystem::path> ExistingOutputFolder(
    const std::optional<std::filesystem::path>& folder);

}  // namespace tarvos::cli
