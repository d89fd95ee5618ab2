#pragma once
// The form of a log line.

#include <string>
#include <string_view>

#include "log_config.h"

namespace logutil {

// "2024-05-18 14:03:27.123 4711 INFO  module: text\r\n", the text's control characters written as
// spaces and the registered secrets as "***".
std::string FormatLine(Level level, std::string_view module, std::string_view text);

}  // namespace logutil
