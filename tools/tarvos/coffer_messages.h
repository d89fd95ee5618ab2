#pragma once
// What DriveMgr's answers mean, in words for the user.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvos::cli {

enum class CofferCall { kCreate, kOpen, kClose, kChange, kChangePassword };

// The message for a result of the call that means failure; nullopt when it means success.
std::optional<std::string> CofferFailure(CofferCall call, int32_t result);

// "open", "closed" or "none" for GetCofferStatus's answer.
std::string_view CofferStateName(int32_t status);

}  // namespace tarvos::cli
