#pragma once
// What both verification paths share: the caller's two callbacks (set by DERA_Verify) and the time
// stamp each path sent last, guarded so that two threads cannot tear them.

#include <optional>
#include <string>

#include "fplink/fplink.h"

namespace tarvos::fplink {

struct VerifyCallbacks {
    DERA_SuccessCallback success = nullptr;
    DERA_FailureCallback failure = nullptr;
};

void SetVerifyCallbacks(VerifyCallbacks callbacks);
VerifyCallbacks CurrentVerifyCallbacks();

// The stamp sent with the verification in progress, by path (the flat exports and the class).
enum class VerifyPath { kFlat, kDevice };
void RememberStamp(VerifyPath path, std::string stamp);
std::string LastStamp(VerifyPath path);

void CallSuccess(const std::string& slot1, const std::string& slot2);
void CallFailure(int32_t code);

}  // namespace tarvos::fplink
