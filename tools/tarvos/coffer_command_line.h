#pragma once
// "tarvos coffer ACTION ...": the Coffer's subcommands, each with its own options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tarvos::cli {

enum class CofferAction { kCreate, kOpen, kClose, kStatus, kResize, kMove, kPasswd };

struct CofferInvocation {
    // Empty only for "tarvos coffer --help".
    std::optional<CofferAction> action;
    bool helpRequested = false;
    std::optional<std::filesystem::path> image;  // create, move: the image; open: optional
    std::optional<int32_t> sizeMB;               // create, resize
    std::optional<std::filesystem::path> passwordFile;
    std::optional<std::filesystem::path> newPasswordFile;  // passwd
};

// Parses the arguments after "coffer". Throws UsageError.
CofferInvocation ParseCofferCommandLine(std::span<const std::string_view> arguments);

// The subcommands' overview ("tarvos coffer --help") or one subcommand's help.
std::string_view CofferHelpText(std::optional<CofferAction> action);

std::string_view CofferActionName(CofferAction action);

// Smallest and largest Coffer, in MB.
inline constexpr int32_t kMinCofferMB = 10;
inline constexpr int32_t kMaxCofferMB = 4 * 1024 * 1024 - 20;

}  // namespace tarvos::cli
