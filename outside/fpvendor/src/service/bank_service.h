#pragma once
// What the bank service does for each request: stamps, the slots, the simulated sensor and its
// verifications. Safe to call from one thread per connection.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "bank_cipher.h"
#include "bank_files.h"
#include "bank_protocol.h"
#include "stamp_book.h"

namespace tarvos::fpvendor {

// The longest password a slot takes: its fetch reply, "<stamp>;<password>" sealed, must fit the
// clients' 1024-byte buffers.
inline constexpr size_t kMaxPasswordLength = 1024 - cipher::kOverhead - kStampLength - 1;

class BankService {
public:
    explicit BankService(BankFiles files);

    // clientFd is the requesting connection: a verification ends when its client goes.
    protocol::Reply Handle(const protocol::Request& request, int clientFd);

    // Ends every verification in progress; later ones end at once.
    void Stop();
    bool Stopping() const;

private:
    protocol::Reply SetPassword(const protocol::Request& request);
    protocol::Reply GetPassword(const protocol::Request& request);
    protocol::Reply DelPassword(const protocol::Request& request);
    protocol::Reply Verify(const protocol::Request& request, int clientFd);
    protocol::Reply AbortVerify(const protocol::Request& request);
    protocol::Reply PresentFinger(const protocol::Request& request);
    protocol::Reply SetProfile(const protocol::Request& request);
    protocol::Reply SetVerifyTimeout(const protocol::Request& request);
    protocol::Reply StatusReport();

    // The stamp a sealed token proves, redeemed; nullopt when it does not authenticate under
    // KeyInit, is not a stamp issued here, is stale or was used. A token may carry zero bytes
    // after its stamp.
    std::optional<std::string> RedeemToken(const cipher::BankKey& key,
                                           const std::vector<uint8_t>& token);
    protocol::Reply Sealed(const cipher::BankKey& key, const std::string& text) const;

    BankFiles files_;
    StampBook stamps_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool verifying_ = false;
    bool abortRequested_ = false;
    std::optional<protocol::Finger> finger_;
    std::chrono::steady_clock::time_point fingerAt_;
};

}  // namespace tarvos::fpvendor
