#pragma once
// Running part of a test in a forked child, as root or as a throw-away account made for the test.
// The child reports numbers back through a pipe; it must not use the test framework's assertions.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "testing/test_account.h"

namespace tarvos::testing {

// Runs body in a forked child (as the account when given, with its groups) and returns the numbers
// it produced; nullopt when the child failed to run or report.
std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as = nullptr);

}  // namespace tarvos::testing
