/*
 * Keeps a per-thread initialization count: the first CoInitializeEx fixes the thread's model,
 * repeats with the same model nest and return S_FALSE, and CoUninitialize counts down.
 */
#include "platform/com/initialize.h"

namespace tarvos::platform::com {
namespace {

struct ThreadInit {
    uint32_t count = 0;
    uint32_t model = 0;
};

thread_local ThreadInit threadInit;

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, uint32_t coInit) {
    // Only the apartment-threaded bit selects the model; other flags are ignored.
    const uint32_t model = coInit & COINIT_APARTMENTTHREADED;
    if (threadInit.count > 0) {
        if (threadInit.model != model) return RPC_E_CHANGED_MODE;
        ++threadInit.count;
        return S_FALSE;
    }
    threadInit = ThreadInit{1, model};
    return S_OK;
}

void CoUninitialize() {
    // Calls beyond the count are ignored rather than wrapping below zero.
    if (threadInit.count > 0) --threadInit.count;
}

bool IsComInitialized() {
    return threadInit.count > 0;
}

}  // namespace tarvos::platform::com
