#pragma once
// CipherCore status values as sentences for the user, and the exception that carries one.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvos::cli {

// The sentence for a CipherCore status, e.g. "wrong password" for 1313. Unknown values get a
// generic sentence that names the number.
std::string StatusSentence(uint32_t status);

// True for the statuses that mean the password (or key) does not open the file.
bool IsWrongPassword(uint32_t status);

// A CipherCore call that did not succeed, for the file in hand.
class CipherCoreError : public std::runtime_error {
public:
    explicit CipherCoreError(uint32_t status)
        : std::runtime_error(StatusSentence(status)), status_(status) {}
    // The sentence followed by a detail, e.g. the path of the destination that exists.
    CipherCoreError(uint32_t status, const std::string& detail)
        : std::runtime_error(StatusSentence(status) + ": " + detail), status_(status) {}
    uint32_t status() const noexcept { return status_; }

private:
    uint32_t status_;
};

// Throws CipherCoreError unless status is ZUZA_OK.
void ThrowIfFailed(uint32_t status);

}  // namespace tarvos::cli
