#pragma once
// Running a command over several files: each failure is reported naming its file, and the next
// file is still tried; Ctrl-C ends the run.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tarvos::cli {

// A problem with one file that tarvos finds before asking CipherCore; what() is the sentence.
class FileProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs action for each file in turn and returns the exit status: success, failure when any file
// failed, cancelled after Ctrl-C (no further file is started).
int ForEachFile(const std::vector<std::filesystem::path>& files,
                const std::function<void(const std::filesystem::path&)>& action);

// The sentence for whatever a file's action threw (the current exception); rethrows Cancelled.
std::string DescribeCurrentFailure();

}  // namespace tarvos::cli
