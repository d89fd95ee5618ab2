#pragma once
// Whether a started process has ended: gone from /proc, or a zombie waiting to be reaped.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace tarvos::platform {

inline bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

}  // namespace tarvos::platform
