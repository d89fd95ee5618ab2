#pragma once
// COM use per thread: a thread calls CoInitializeEx before it activates or serves classes and
// CoUninitialize once for each successful CoInitializeEx. Activation and class registration on a
// thread that has not initialised fail with CO_E_NOTINITIALIZED.

#include <cstdint>

#include "platform/com/hresult.h"

namespace tarvos::platform::com {

inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

// S_OK for the thread's first call, S_FALSE for a further one of the same model (each counted),
// RPC_E_CHANGED_MODE (not counted) when the thread initialised for the other model.
HRESULT CoInitializeEx(void* reserved, uint32_t coInit);
void CoUninitialize();
bool IsComInitialized();

// COM initialised on the calling thread (apartment-threaded) for the object's life.
class ComScope {
public:
    ComScope() : ok_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) >= 0) {}
    ~ComScope() {
        if (ok_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace tarvos::platform::com
