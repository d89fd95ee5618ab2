/*
 * Replaces the machine root's desktop opener with a shell script that appends each argument as a
 * line to opened.txt, so tests can read back what was opened.
 */
#include "testing/desktop_opener.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace tarvos::testing {

RecordingDesktopOpener::RecordingDesktopOpener(const TempMachineRoot& machine)
    : record_(machine.root() / "opened.txt") {
    const std::filesystem::path script = machine.root() / "opener.sh";
    WriteShellScript(script, "printf '%s\\n' \"$@\" >> \"" + record_.string() + "\"\n");
    machine.WriteMachineSetting("opener", script.string());
}

std::vector<std::string> RecordingDesktopOpener::Opened(size_t count) const {
    std::vector<std::string> lines;
    // Rereads the whole file up to 500 times, 20 ms apart, about ten seconds. With fewer than
    // count lines it returns whatever is there.
    for (int attempt = 0; attempt < 500; ++attempt) {
        lines.clear();
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
}

}  // namespace tarvos::testing
