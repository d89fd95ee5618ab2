#pragma once
// A step's failure as the result code the disk library answers with.

#include <cstdint>
#include <new>

#include "disk_error.h"
#include "platform/win_error.h"

namespace tarvos::vdisk {

template <typename Step>
uint32_t ResultOf(Step&& step) noexcept {
    try {
        return step();
    } catch (const DiskError& error) {
        return error.code();
    } catch (const platform::SystemError& error) {
        return error.code();
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    } catch (...) {
        return kErrorGeneralFailure;
    }
}

}  // namespace tarvos::vdisk
