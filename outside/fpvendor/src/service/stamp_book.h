#pragma once
// The time stamps the bank issues. A stamp is 14 characters: the issuing time as 8 hexadecimal
// digits of Unix seconds and 6 random hexadecimal digits. Each proves one request fresh: it is
// redeemed once, within its lifetime, and only when this bank issued it.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvos::fpvendor {

inline constexpr size_t kStampLength = 14;

class StampBook {
public:
    using Clock = std::chrono::steady_clock;

    explicit StampBook(Clock::duration lifetime = std::chrono::seconds(60));

    std::string Issue();
    // True once for a stamp issued here and not older than the lifetime.
    bool Redeem(std::string_view stamp);

private:
    void DropExpired(Clock::time_point now);

    const Clock::duration lifetime_;
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> outstanding_;
    std::deque<std::string> order_;
};

}  // namespace tarvos::fpvendor
