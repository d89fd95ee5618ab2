/*
 * Keeps results apart from all other stdout writes: ReserveStdoutForResults moves the real stdout
 * to a new descriptor held in resultsFd and points descriptor 1 at /dev/null. After that, only
 * PrintResult and PrintResultText reach it.
 */
#include "console_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tarvos::cli {
namespace {

int resultsFd = STDOUT_FILENO;

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A zero-byte write or a real error drops the rest of the text instead of looping forever.
        if (written <= 0) return;
        text.remove_prefix(size_t(written));
    }
}

}  // namespace

void ReserveStdoutForResults() {
    // The copy gets the lowest free descriptor of at least 3, so it never takes the place of
    // stdin, stdout or stderr.
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return;  // no stdout: nothing to protect
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) {
        ::close(kept);
        return;
    }
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    resultsFd = kept;
}

void PrintResult(std::string_view line) {
    PrintResultText(std::string(line) + "\n");
}

void PrintResultText(std::string_view text) {
    WriteAll(resultsFd, text);
}

void PrintMessage(std::string_view message) {
    WriteAll(STDERR_FILENO, "tarvos: " + std::string(message) + "\n");
}

}  // namespace tarvos::cli
