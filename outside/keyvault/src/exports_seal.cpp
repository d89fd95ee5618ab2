// Exports: sealing and unsealing short texts to the calling account.

#include <cstring>
#include <string_view>

#include "export_boundary.h"
#include "keyvault/keyvault.h"
#include "sealing.h"
#include "vault_store.h"

using namespace tarvos::vault;

namespace {

constexpr int32_t kModeUnseal = 0;
constexpr int32_t kModeSeal = 1;

// The text handed back to a thread: valid until the thread's next call, wiped when replaced and
// when the thread ends. It is replaced only once the next result is ready, so a caller may pass
// the previous result straight back in.
class ThreadResult {
public:
    void Clear() { text_ = SecretBytes(); }
    const char* Hold(std::span<const uint8_t> text) {
        SecretBytes held(text.size() + 1);
        if (!text.empty()) std::memcpy(held.data(), text.data(), text.size());
        held.mutableSpan().back() = 0;
        text_ = std::move(held);
        return reinterpret_cast<const char*>(text_.data());
    }

private:
    SecretBytes text_;
};

thread_local ThreadResult threadResult;

std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

RIZU_API const char* RIZU_SealData(const char* text, int32_t length, int32_t mode,
                                   uint32_t* error) {
    SetStatus(error, RIZU_OK);
    const char* result = nullptr;
    const uint32_t status = Guard([&] {
        if (text == nullptr || (mode != kModeSeal && mode != kModeUnseal)) {
            Fail(RIZU_E_INVALID_ARGUMENT);
        }
        const size_t size = length < 0 ? std::strlen(text) : size_t(length);
        if (size > kMaxSealedInput) Fail(RIZU_E_INVALID_ARGUMENT);
        const std::string_view input(text, size);
        VaultStore store = VaultStore::OfRememberedFolder();
        if (mode == kModeSeal) {
            const SecretBytes key = store.FindOrCreate(kSealingKeyIndex, kSealingKeySize);
            result = threadResult.Hold(AsBytes(SealText(AsBytes(input), key.span())));
            return;
        }
        const std::optional<SecretBytes> key = store.Find(kSealingKeyIndex);
        if (!key) Fail(RIZU_E_SEALED_TEXT);
        result = threadResult.Hold(UnsealText(input, key->span()).span());
    });
    SetStatus(error, status);
    if (status != RIZU_OK) {
        threadResult.Clear();
        return nullptr;
    }
    return result;
}
