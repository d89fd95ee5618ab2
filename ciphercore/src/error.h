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

}  // namespace tarvos::ciphercore
