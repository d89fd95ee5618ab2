/*
 * Draws a progress bar line on stderr. The static callback reaches the live display through a
 * process-wide atomic pointer, and a mutex keeps drawing and the destructor's clearing apart. The
 * interrupt flag is checked first, so a stop is asked for even when nothing is drawn.
 */
#include "progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

#include "interrupt.h"

namespace tarvos::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 32;

std::atomic<ProgressDisplay*> currentDisplay{nullptr};
std::mutex drawMutex;

bool StderrIsTerminal() {
    static const bool isTerminal = ::isatty(STDERR_FILENO) == 1;
    return isTerminal;
}

void WriteToStderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) return;
        text.remove_prefix(size_t(written));
    }
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::string label) : label_(std::move(label)) {
    // A longer label keeps its last 29 characters after "...": a 40-character label still takes
    // exactly 32.
    if (label_.size() > kLabelWidth) {
        label_ = "..." + label_.substr(label_.size() - (kLabelWidth - 3));
    }
    currentDisplay.store(this);
}

ProgressDisplay::~ProgressDisplay() {
    currentDisplay.store(nullptr);
    const std::lock_guard lock(drawMutex);
    // A carriage return and an erase to the end of the line, written only if a bar was ever drawn.
    if (drawn_) WriteToStderr("\r\033[K");
}

int32_t ProgressDisplay::OnProgress(int32_t percent) {
    if (InterruptRequested()) return 1;
    if (StderrIsTerminal()) {
        if (ProgressDisplay* display = currentDisplay.load()) display->Draw(percent);
    }
    return 0;
}

void ProgressDisplay::Draw(int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    const std::lock_guard lock(drawMutex);
    // Redraws only when the whole percent changes; the initial -1 forces the first draw.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    // 50 percent fills 15 of the 30 cells.
    const int filled = percent * kBarWidth / 100;
    std::string line = "\r" + label_ + " [";
    line.append(size_t(filled), '#');
    line.append(size_t(kBarWidth - filled), '.');
    const std::string number = std::to_string(percent);
    line += "] " + std::string(3 - number.size(), ' ') + number + "%";
    WriteToStderr(line);
    drawn_ = true;
}

}  // namespace tarvos::cli
