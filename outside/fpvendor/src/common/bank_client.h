#pragma once
// The client side of the bank service: one request and its reply on a fresh connection to the
// service of the caller's account and session, starting the service from the product folder when
// none runs.

#include <filesystem>
#include <optional>

#include "bank_protocol.h"

namespace tarvos::fpvendor {

class BankClient {
public:
    // productFolder holds PNSVC.exe.
    explicit BankClient(std::filesystem::path productFolder);

    // nullopt when the service cannot be reached (or started, when startIfNeeded).
    std::optional<protocol::Reply> Exchange(const protocol::Request& request,
                                            bool startIfNeeded = true) const;
    // True when the service runs (started when it did not).
    bool EnsureRunning() const;

private:
    std::filesystem::path productFolder_;
};

// Starts the folder's PNSVC.exe as a detached process (own session, no terminal, the machine root
// in TARVOS_ROOT, output to logFile). Throws std::runtime_error when it cannot be started.
void StartBankService(const std::filesystem::path& productFolder,
                      const std::filesystem::path& logFile);

}  // namespace tarvos::fpvendor
