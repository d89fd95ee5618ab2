/*
 * Declares the in-process test class: its class id, the interface id of ICounter, and ICounter
 * itself, an IUnknown whose Next returns a count, with a protected destructor so no one deletes
 * through the interface.
 */
#pragma once
// The class of the in-process test server (com_test_inproc.cpp).

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace tarvos::platform_tests::com_test {

inline constexpr platform::com::Guid kCounterClsid =
    platform::com::MakeGuid("{3C9E1A57-7D24-4B8F-A6E1-5F0B2D4C6E81}");
inline constexpr platform::com::Guid IID_ICounter =
    platform::com::MakeGuid("{8E2B4D61-1A3C-4F5E-9B7D-0C2E4A6F8B93}");

struct ICounter : platform::com::IUnknown {
    virtual int32_t Next() = 0;

protected:
    ~ICounter() = default;
};

}  // namespace tarvos::platform_tests::com_test
