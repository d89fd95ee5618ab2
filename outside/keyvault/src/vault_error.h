#pragma once
// Inside the library failures travel as VaultError carrying the status the export returns.

#include <cstdint>
#include <exception>

#include "keyvault/status.h"

namespace tarvos::vault {

class VaultError : public std::exception {
public:
    explicit VaultError(uint32_t status) : status_(status) {}
    uint32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return "key vault operation failed"; }

private:
    uint32_t status_;
};

[[noreturn]] inline void Fail(uint32_t status) {
    throw VaultError(status);
}

}  // namespace tarvos::vault
