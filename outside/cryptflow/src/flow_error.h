#pragma once
// Failures inside the engine travel as FlowError and become a return value or a file's result at
// the class boundary.

#include <cstdint>

namespace tarvos::cryptflow {

class FlowError {
public:
    explicit FlowError(uint32_t status) : status_(status) {}
    uint32_t status() const { return status_; }

private:
    uint32_t status_;
};

[[noreturn]] inline void Fail(uint32_t status) {
    throw FlowError(status);
}

}  // namespace tarvos::cryptflow
