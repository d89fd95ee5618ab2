#pragma once
// Readying the machine root for a throw-away account, as an installed machine has it.

#include "testing/test_account.h"

namespace tarvos::testing {

// Opens the machine root to other accounts (a test root is made private) and gives the account
// its profile folders.
void PrepareMachineFor(const TemporaryAccount& account);

}  // namespace tarvos::testing
