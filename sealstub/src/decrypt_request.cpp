/*
 * Carries one decrypt request from the password check to the result the user sees.
 * RunDecryptRequest checks the password length and builds a ParseInput whose key is either the
 * key-store key or the password transcoded to 24 bytes. It then maps the stub's own image and
 * parses its payload resource through ParseWithOverwrite. Every failure goes through Refuse, which
 * warns with the wrong-password or the system-failure text and passes the result code back
 * unchanged. Success either shows the hint or hands the output path to OpenDecryptedFile, and the
 * image is unmapped before either happens.
 */
#include "decrypt_request.h"

#include <optional>

#include "crypto.h"
#include "decrypt_result.h"
#include "error.h"
#include "payload_parser.h"
#include "payload_resource.h"
#include "platform/file.h"
#include "platform/mapped_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "stub_texts.h"

namespace tarvos::sealstub {
namespace {

// Both bounds are inclusive and count UTF-16 code units, so 3 or 13 units are refused as a wrong
// key before the image is read; hint-only requests skip the check.
constexpr size_t kMinPasswordChars = 4;
constexpr size_t kMaxPasswordChars = 12;
constexpr uint32_t kPasswordKeyLength = 24;
constexpr size_t kHintPaddingSpaces = 56;
constexpr int32_t kSlotSelectorKeyStore = 1;

std::u16string_view Text(const StubContext& context, TextId id) {
    return StubText(id, context.language);
}

// The caller's result is returned as it came, so Refuse can sit in a return statement and the code
// still reaches the caller.
uint32_t Refuse(const StubContext& context, uint32_t result) {
    context.messages.Warn(
        Text(context, IsWrongPassword(result) ? TextId::kWrongPassword : TextId::kSystemFailure));
    return result;
}

// Answering No returns the outcome still marked kResultOutputExists, which RunDecryptRequest reads
// as "the user kept the file". Answering Yes deletes the file and parses again from the start. A
// failed or throwing delete becomes kResultCreateFailed, and if the file is there again the
// question repeats.
ParseOutcome ParseWithOverwrite(const StubContext& context, std::span<const uint8_t> payload,
                                const ParseInput& input) {
    ParseOutcome outcome = ParsePayload(payload, input);
    while (outcome.result == kResultOutputExists) {
        if (!context.messages.Ask(Text(context, TextId::kOutputExists))) return outcome;
        try {
            if (!platform::DeleteFile(platform::ToHostPath(outcome.outputPath))) {
                outcome.result = kResultCreateFailed;
                return outcome;
            }
        } catch (const platform::SystemError&) {
            outcome.result = kResultCreateFailed;
            return outcome;
        }
        outcome = ParsePayload(payload, input);
    }
    return outcome;
}

}  // namespace

uint32_t RunDecryptRequest(const StubContext& context, const DecryptRequest& request) {
    if (!request.hintOnly && (request.password.size() < kMinPasswordChars ||
                              request.password.size() > kMaxPasswordChars)) {
        return Refuse(context, kResultWrongKey);
    }

    ParseInput input;
    input.outputFolder = context.module.Folder();
    // Folder() is empty when the module path holds no separator, so there is nowhere to write the
    // output.
    if (input.outputFolder.empty()) return Refuse(context, kResultCreateFailed);
    input.hintOnly = request.hintOnly;
    input.useSlot2 = request.slotSelector == kSlotSelectorKeyStore;
    // Declared outside the branch because input.key points into these bytes, which must stay alive
    // until parsing ends.
    platform::SecretBytes passwordKey;
    // Slot selector 1 takes the key-store key as given, even if it is empty; a hint-only request
    // with another selector leaves the key empty.
    if (input.useSlot2) {
        input.key = request.keyStoreKey;
    } else if (!request.hintOnly) {
        try {
            passwordKey = ciphercore::TranscodeWidePassword(request.password, kPasswordKeyLength);
        } catch (const ciphercore::CipherError& e) {
            return Refuse(context, e.status());
        }
        input.key = passwordKey.span();
    }

    ParseOutcome outcome;
    {
        platform::MappedFile image;
        try {
            image = platform::MappedFile::Open(context.module.hostPath);
        } catch (const platform::SystemError&) {
            return Refuse(context, kResultNoPayload);
        }
        const auto payload = FindPayload(image.bytes());
        if (!payload) return Refuse(context, kResultNoPayload);
        outcome = ParseWithOverwrite(context, *payload, input);
    }
    // This result is left only when the user declined to replace the file, so it returns without a
    // warning.
    if (outcome.result == kResultOutputExists) return outcome.result;  // the user kept the file
    if (outcome.result != kResultOk) return Refuse(context, outcome.result);

    if (request.hintOnly) {
        // A hint "blue" is shown as "blue" followed by 56 spaces.
        const std::u16string text = outcome.hint + std::u16string(kHintPaddingSpaces, u' ');
        context.messages.ShowHint(text, Text(context, TextId::kHintCaption));
    } else {
        OpenDecryptedFile(context, outcome.outputPath);
    }
    return kResultOk;
}

}  // namespace tarvos::sealstub
