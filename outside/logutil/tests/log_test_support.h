#pragma once
// A machine root for the LogUtil tests, with helpers to read what landed in the log files.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"

namespace logutil_tests {

class LogMachine {
public:
    const tarvos::testing::TempMachineRoot& root() const { return root_; }
    // A folder for logs under C:\ with its Windows path.
    std::filesystem::path logHost() const { return root_.driveC() / "logs"; }
    std::u16string logWin() const { return u"C:\\logs"; }
    // Writes a configuration file and returns its Windows path.
    std::u16string Config(const std::string& xml) const {
        tarvos::testing::WriteFileBytes(root_.driveC() / "Config" / "QarnLogger.xml", xml);
        return u"C:\\Config\\QarnLogger.xml";
    }

private:
    tarvos::testing::TempMachineRoot root_;
};

// Everything in every file of a folder, and the files' names.
inline std::string AllText(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) text += tarvos::testing::ReadFileBytes(entry.path());
    }
    return text;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<unterminated>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace logutil_tests
