#pragma once
// Splits a Windows parameter text into arguments the way Windows programs read their command line.

#include <string>
#include <string_view>
#include <vector>

namespace tarvos::hostenv {

// Spaces and tabs separate; double quotes group (a doubled quote inside quotes is a literal one);
// 2n backslashes before a quote are n backslashes, 2n+1 are n and a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitParameters(std::string_view text);

}  // namespace tarvos::hostenv
