#pragma once
// A long call without a progress figure: it runs on a thread of its own while stderr (when it is a
// terminal) shows a spinner and the time taken so far. Ctrl-C cannot stop such a call half way;
// the indicator says so and goes on waiting.

#include <cstdint>
#include <functional>
#include <string>

namespace tarvos::cli {

// Runs the call to its end and answers its result.
int32_t RunWithBusyIndicator(const std::string& label, const std::function<int32_t()>& call);

}  // namespace tarvos::cli
