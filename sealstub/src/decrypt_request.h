#pragma once
// One decrypt request of the stub: checks the password, finds the payload in the stub's own
// module, decrypts it next to the module and tells the user the outcome, then offers to open the
// decrypted file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result_opener.h"
#include "stub_messages.h"
#include "stub_module.h"

namespace tarvos::sealstub {

struct DecryptRequest {
    std::u16string_view password;
    // The key-store key (slot selector 1), empty when there is none.
    std::span<const uint8_t> keyStoreKey;
    // 1 opens slot 2 with the key-store key, anything else slot 1 with the password.
    int32_t slotSelector = 0;
    bool hintOnly = false;
};

struct StubContext {
    StubModule module;
    int32_t language = 0;
    StubMessages& messages;
    ResultOpener& opener;
};

// Runs the request with its messages; returns the result it ended with (see decrypt_result.h).
uint32_t RunDecryptRequest(const StubContext& context, const DecryptRequest& request);

// After a successful request: unhides the output, asks whether to open it and opens it.
void OpenDecryptedFile(const StubContext& context, const std::u16string& outputPath);

}  // namespace tarvos::sealstub
