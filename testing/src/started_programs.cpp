#include "testing/started_programs.h"

#include <thread>

#include "testing/temp_machine_root.h"

namespace tarvos::testing {

void StartRecorder::WriteStandIn(const std::filesystem::path& program) const {
    const std::string record = record_.string();
    // Writing to a .part file and then renaming it makes the record appear whole, so WaitForStart
    // never reads it half written.
    WriteShellScript(program, "printf '%s\\0' \"$0\" \"$@\" > '" + record + ".part' && mv '" +
                                  record + ".part' '" + record + "'\n");
}

std::vector<std::string> StartRecorder::WaitForStart(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(record_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> words;
    if (!std::filesystem::exists(record_)) return words;
    const std::string bytes = ReadFileBytes(record_);
    size_t start = 0;
    // A record "a\0b\0" gives {"a", "b"}; any bytes after the last NUL are dropped.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            words.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    std::filesystem::remove(record_);
    return words;
}

bool StartRecorder::NothingStarted(std::chrono::milliseconds quiet) {
    return WaitForStart(quiet).empty();
}

}  // namespace tarvos::testing
