#pragma once
// A progress bar on stderr for the file CipherCore is working on, shown only when stderr is a
// terminal. Its callback is also where Ctrl-C reaches CipherCore: it asks for a stop once the
// interrupt flag is up.

#include <cstdint>
#include <string>

namespace tarvos::cli {

class ProgressDisplay {
public:
    // Shows `label` with the bar from now on; one display at a time.
    explicit ProgressDisplay(std::string label);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;
    // Clears the bar's line.
    ~ProgressDisplay();

    // The callback for CipherCore's progress parameter: draws the bar, and returns 1 (stop) after
    // Ctrl-C, else 0.
    static int32_t OnProgress(int32_t percent);

private:
    void Draw(int32_t percent);

    std::string label_;
    int32_t shownPercent_ = -1;
    bool drawn_ = false;
};

}  // namespace tarvos::cli
