/*
 * Checks the guards that turn a body's exceptions into status codes. GuardStatus returns the
 * body's status, or maps a thrown exception through the first handler whose parameter type catches
 * it; std::bad_alloc falls back to outOfMemory and anything unmapped to unknown. GuardDelivered
 * returns the body's value, or on failure passes the mapped status to a delivery callback and
 * returns the given failure value.
 */
#include "platform/export_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using tarvos::platform::FallbackStatuses;
using tarvos::platform::GuardDelivered;
using tarvos::platform::GuardStatus;

// A thrown non-standard type that carries its own status.
struct LibraryError {
    int32_t status;
};
struct DerivedError : std::runtime_error {
    DerivedError() : std::runtime_error("derived") {}
};

constexpr FallbackStatuses<int32_t> kFallback{.outOfMemory = 8, .unknown = 31};

// The handlers are listed most specific first. DerivedError is also a std::runtime_error, so their
// order decides whether it gets 50 or 60.
int32_t Guarded(const std::function<int32_t()>& body) {
    return GuardStatus(
        kFallback, body, [](const LibraryError& e) { return e.status; },
        [](const DerivedError&) { return 50; }, [](const std::runtime_error&) { return 60; });
}

TEST(ExportGuard, EachFailureBecomesItsStatus) {
    const struct {
        std::string what;
        std::function<int32_t()> body;
        int32_t expected;
    } cases[] = {
        {"a normal return", [] { return 0; }, 0},
        {"the library's own error", []() -> int32_t { throw LibraryError{1301}; }, 1301},
        // The first mapping that takes the failure decides, as in a list of catch clauses.
        {"a more specific mapping first", []() -> int32_t { throw DerivedError(); }, 50},
        {"a more general mapping", []() -> int32_t { throw std::runtime_error("x"); }, 60},
        {"memory running short", []() -> int32_t { throw std::bad_alloc(); }, 8},
        {"anything else", []() -> int32_t { throw 7; }, 31},
        {"an exception no mapping takes", []() -> int32_t { throw std::logic_error("x"); }, 31},
    };
    // std::logic_error is not a std::runtime_error, so like a thrown int it reaches the unknown
    // fallback of 31.
    for (const auto& entry : cases)
        EXPECT_EQ(Guarded(entry.body), entry.expected) << entry.what;
}

TEST(ExportGuard, DeliveredStatusGoesOutOnlyOnFailure) {
    uint32_t status = 0;
    const auto deliver = [&](uint32_t s) { status = s; };
    const FallbackStatuses<uint32_t> fallback{.outOfMemory = 5, .unknown = 5};
    static const char kAnswer[] = "answer";

    // On success the body's pointer comes back and deliver is not called, so status stays 0.
    const char* answered = GuardDelivered(fallback, static_cast<const char*>(nullptr), deliver,
                                          [] { return kAnswer; });
    EXPECT_EQ(answered, kAnswer);
    EXPECT_EQ(status, 0u);

    // On failure the failure value nullptr comes back, and deliver receives the mapped status 24.
    const char* failed = GuardDelivered(
        fallback, static_cast<const char*>(nullptr), deliver,
        []() -> const char* { throw LibraryError{24}; },
        [](const LibraryError& e) { return uint32_t(e.status); });
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(status, 24u);
}

}  // namespace
