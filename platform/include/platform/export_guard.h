#pragma once
// The exported boundary of a library: no exception leaves it, each failure becomes one of the
// library's own statuses. A library says once what it makes of a failure (a mapping per exception
// type of its own, the status for memory running short, the status for anything else) and runs
// its exports through GuardStatus or GuardDelivered.

#include <new>
#include <type_traits>
#include <utility>

namespace tarvos::platform {

// What a library answers when memory runs short, and when the failure is none it knows.
template <typename Status>
struct FallbackStatuses {
    Status outOfMemory;
    Status unknown;
};

namespace export_guard_detail {

// The exception type a mapping takes: [](const SomeError& e) { return e.status(); }.
template <typename Mapping>
struct FailureOf : FailureOf<decltype(&Mapping::operator())> {};
template <typename Class, typename Result, typename Failure>
struct FailureOf<Result (Class::*)(Failure) const> {
    using type = std::remove_cvref_t<Failure>;
};

// The status of the exception being handled: the first mapping that takes it, else a fallback.
template <typename Status>
Status StatusOfCurrent(const FallbackStatuses<Status>& fallback) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return fallback.outOfMemory;
    } catch (...) {
        return fallback.unknown;
    }
}
template <typename Status, typename Mapping, typename... Rest>
Status StatusOfCurrent(const FallbackStatuses<Status>& fallback, const Mapping& mapping,
                       const Rest&... rest) noexcept {
    try {
        throw;
    } catch (const typename FailureOf<Mapping>::type& failure) {
        return Status(mapping(failure));
    } catch (...) {
        return StatusOfCurrent(fallback, rest...);
    }
}

}  // namespace export_guard_detail

// Runs body, which returns a status; a failure returns its status instead.
template <typename Status, typename Body, typename... Mappings>
Status GuardStatus(const FallbackStatuses<Status>& fallback, Body&& body,
                   const Mappings&... mappings) noexcept {
    try {
        return body();
    } catch (...) {
        return export_guard_detail::StatusOfCurrent(fallback, mappings...);
    }
}

// Runs body and returns what it returns; a failure hands its status to `deliver` (an
// out-parameter, the thread's last error) and returns `failed`.
template <typename Status, typename Result, typename Deliver, typename Body, typename... Mappings>
Result GuardDelivered(const FallbackStatuses<Status>& fallback, Result failed, Deliver&& deliver,
                      Body&& body, const Mappings&... mappings) noexcept {
    try {
        return body();
    } catch (...) {
        deliver(export_guard_detail::StatusOfCurrent(fallback, mappings...));
    }
    return failed;
}

}  // namespace tarvos::platform
