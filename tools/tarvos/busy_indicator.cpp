/*
 * Runs a call on its own thread through std::async and, while stderr is a terminal, redraws a
 * single line with a spinner and the elapsed seconds every 200 ms until the call ends. An
 * interrupt is noted once, then waiting goes on; the call's result or exception comes back through
 * the future.
 */
#include "busy_indicator.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <string_view>

#include "interrupt.h"

namespace tarvos::cli {
namespace {

void WriteToStderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        // Stops on an error or a zero-byte write; the rest of the text is dropped.
        if (written <= 0) return;
        // Partial writes are possible, so the written part is cut off and the remainder retried.
        text.remove_prefix(size_t(written));
    }
}

}  // namespace

int32_t RunWithBusyIndicator(const std::string& label, const std::function<int32_t()>& call) {
    auto result = std::async(std::launch::async, call);
    // Without a terminal there is no spinner and no escape codes; this just waits.
    if (::isatty(STDERR_FILENO) != 1) return result.get();

    constexpr std::string_view kFrames = "|/-\\";
    const auto start = std::chrono::steady_clock::now();
    bool interruptNoted = false;
    for (size_t frame = 0;
         result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready; ++frame) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        // "\r" goes back to column one and ESC[K clears the line, so each frame overwrites the
        // last; frame 5 shows kFrames[5 % 4], '/'.
        std::string line = "\r\033[K" + label + " " + kFrames[frame % kFrames.size()] + " " +
                           std::to_string(seconds) + "s";
        // The flag keeps the notice to one line, as InterruptRequested may stay true on later
        // frames.
        if (InterruptRequested() && !interruptNoted) {
            interruptNoted = true;
            WriteToStderr(
                "\r\033[Ktarvos: this cannot be stopped half way; waiting for it to end\n");
        }
        WriteToStderr(line);
    }
    // Clears the spinner line so later output starts on a clean line.
    WriteToStderr("\r\033[K");
    // get rethrows anything the call threw.
    return result.get();
}

}  // namespace tarvos::cli
