#pragma once
// Inside the library failures travel as HostError carrying the status the export returns.

#include <cstdint>
#include <exception>

namespace tarvos::hostenv {

class HostError : public std::exception {
public:
    explicit HostError(int32_t status) : status_(status) {}
    int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return "HostEnv operation failed"; }

private:
    int32_t status_;
};

[[noreturn]] inline void Fail(int32_t status) {
    throw HostError(status);
}

// Maps a system error number to a status (not found 3004, access denied 3009, out of memory 3002,
// anything else 3001) and keeps the number as the thread's last system error.
int32_t StatusFromSystemError(uint32_t code);
[[noreturn]] void FailSystem(uint32_t code);

// The last system error stored by StatusFromSystemError on this thread.
uint32_t LastSystemError();
void SetLastSystemError(uint32_t code);

}  // namespace tarvos::hostenv
