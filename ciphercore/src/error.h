#pragma once
// Inside the library failures travel as CipherError carrying the status the export returns.

#include <cstdint>
#include <exception>

namespace tarvos::ciphercore {

class CipherError : public std::exception {
public:
    explicit CipherError(uint32_t status) : status_(status) {}
    uint32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return "cipher operation failed"; }

private:
    uint32_t status_;
};

[[noreturn]] inline void Fail(uint32_t status) {
    throw CipherError(status);
}

// Runs body, which returns a status; a CipherError becomes its status, anything else unexpected.
template <typename Body>
uint32_t StatusOf(Body&& body, uint32_t unexpected) noexcept {
    try {
        return body();
    } catch (const CipherError& e) {
        return e.status();
    } catch (...) {
        return unexpected;
    }
}

}  // namespace tarvos::ciphercore
