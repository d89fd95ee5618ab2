/*
 * Keeps the KEY_INIT text in a fixed 33-byte buffer and refills it from the vendor's installation
 * under a mutex. Each refill first clears the buffer, so a failed read or a value of the wrong
 * length leaves it holding an empty string.
 */
#include "key_init.h"

#include <cstring>
#include <mutex>

#include "fpvendor/key_init.h"

namespace tarvos::fplink {
namespace {

std::mutex g_lock;

}  // namespace

char g_keyInitText[33] = {};
// The buffer holds exactly the vendor's digit count plus the terminating zero, so a full-length
// value always stays terminated.
static_assert(sizeof g_keyInitText == fpvendor::kKeyInitDigits + 1);

const char* KeyInitText() {
    return g_keyInitText;
}

void RefreshKeyInit() {
    std::optional<std::string> value;
    try {
        value = fpvendor::ReadKeyInit();
    } catch (const std::exception&) {
    }
    const std::lock_guard guard(g_lock);
    // The buffer is cleared before the copy, so a failed or wrong-length read leaves an empty
    // string and never the previous value.
    std::memset(g_keyInitText, 0, sizeof g_keyInitText);
    if (value && value->size() == fpvendor::kKeyInitDigits) {
        std::memcpy(g_keyInitText, value->data(), value->size());
    }
}

}  // namespace tarvos::fplink
