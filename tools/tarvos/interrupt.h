#pragma once
// Ctrl-C: SIGINT only raises a flag; long operations poll it and stop cleanly.

#include <stdexcept>

namespace tarvos::cli {

// Installs the SIGINT handler (without SA_RESTART, so a blocking terminal read returns).
void InstallInterruptHandler();
bool InterruptRequested();

// The user pressed Ctrl-C; thrown to leave whatever was in progress.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// Throws Cancelled when Ctrl-C was pressed.
void ThrowIfInterrupted();

}  // namespace tarvos::cli
