#pragma once
// Turns logind's session and sleep signals into controls of one service, for as long as the
// monitor runs: "busctl monitor --json=short" on the system bus, as a child process.

#include <string>

namespace tarvos::sc {

// Returns the process's exit status: 1 when the monitor cannot be started or ends.
int RunLogindBridge(const std::u16string& serviceName);

}  // namespace tarvos::sc
