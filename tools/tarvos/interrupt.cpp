/*
 * Records Ctrl-C in a lock-free atomic flag that the handler only sets. The rest of the program
 * polls the flag, or turns it into Cancelled, at points of its own choosing.
 */
#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace tarvos::cli {
namespace {

std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnInterrupt(int) {
    interruptRequested.store(true);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
    return interruptRequested.load();
}

void ThrowIfInterrupted() {
    if (InterruptRequested()) throw Cancelled();
}

}  // namespace tarvos::cli
