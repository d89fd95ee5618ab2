#pragma once
// Recording stand-ins for the programs code under test starts (FileCrypt.exe, DriveProxy.exe,
// ...): shell scripts that write their path and arguments into one record file and end. The test
// takes the starts one at a time.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::testing {

class StartRecorder {
public:
    // record: the file each start is written to (and taken from by the test).
    explicit StartRecorder(std::filesystem::path record) : record_(std::move(record)) {}

    // Writes a stand-in at `program` (executable, folders created on the way).
    void WriteStandIn(const std::filesystem::path& program) const;

    // The next start: the program's path and its arguments; empty when no start came within
    // `timeout`. The record is taken, so the next call waits for a new start.
    std::vector<std::string> WaitForStart(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // True when no start is recorded after a short quiet time, for calls that must start nothing
    // (a start they made would have shown by then).
    bool NothingStarted(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

private:
    std::filesystem::path record_;
};

}  // namespace tarvos::testing
