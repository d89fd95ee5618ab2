#include "stamp_book.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tarvos::fpvendor {
namespace {

// Unredeemed stamps kept at most; a client that asks for stamps and never uses them loses its
// oldest first.
constexpr size_t kMaxOutstanding = 4096;

}  // namespace

StampBook::StampBook(Clock::duration lifetime) : lifetime_(lifetime) {}

void StampBook::DropExpired(Clock::time_point now) {
    while (!order_.empty()) {
        const auto found = outstanding_.find(order_.front());
        if (found != outstanding_.end() && now - found->second <= lifetime_ &&
            order_.size() <= kMaxOutstanding) {
            break;
        }
        if (found != outstanding_.end()) outstanding_.erase(found);
        order_.pop_front();
    }
}

std::string StampBook::Issue() {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    DropExpired(now);
    for (;;) {
        std::array<uint8_t, 3> random{};
        if (RAND_bytes(random.data(), int(random.size())) != 1) {
            throw std::runtime_error("no random bytes for a stamp");
        }
        char text[kStampLength + 1];
        std::snprintf(text, sizeof text, "%08X%02X%02X%02X", uint32_t(std::time(nullptr)),
                      random[0], random[1], random[2]);
        std::string stamp(text, kStampLength);
        if (outstanding_.emplace(stamp, now).second) {
            order_.push_back(stamp);
            DropExpired(now);
            return stamp;
        }
    }
}

bool StampBook::Redeem(std::string_view stamp) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    DropExpired(now);
    const auto found = outstanding_.find(std::string(stamp));
    if (found == outstanding_.end()) return false;
    const bool fresh = now - found->second <= lifetime_;
    // Its entry in order_ goes when it reaches the front.
    outstanding_.erase(found);
    return fresh;
}

}  // namespace tarvos::fpvendor
