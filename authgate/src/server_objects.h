#pragma once
// The server side of CAuthGate and CAGAuthPWDProvider: a call's values in, the method's outcome
// out.

#include <memory>

#include "platform/com/server_object.h"

namespace tarvos::authgate {

std::shared_ptr<platform::com::ServerObject> MakeAuthGateObject();
std::shared_ptr<platform::com::ServerObject> MakePasswordProviderObject();

}  // namespace tarvos::authgate
