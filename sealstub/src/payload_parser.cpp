#include "payload_parser.h"

#include <openssl/crypto.h>

#include <array>
#include <optional>
#include <vector>

#include "crypto.h"
#include "decrypt_result.h"
#include "error.h"
#include "platform/file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "record.h"

namespace tarvos::sealstub {
namespace {

using platform::SecretBytes;

// The stub holds hint and name in buffers of 520 UTF-16 units, one kept for the terminator.
constexpr uint32_t kMaxTextBytes = 1038;
constexpr size_t kChunkSize = 1024;
// Marker, name length, key length, key check, data digest and length trailer.
constexpr uint64_t kFixedBytes = 56;

class PayloadCursor {
public:
    explicit PayloadCursor(std::span<const uint8_t> payload) : payload_(payload) {}

    std::optional<uint32_t> U32() {
        const auto bytes = Take(4);
        if (!bytes) return std::nullopt;
        return ciphercore::LoadU32(bytes->data());
    }
    std::optional<std::span<const uint8_t>> Take(uint64_t count) {
        if (count > payload_.size() - position_) return std::nullopt;
        const auto bytes = payload_.subspan(position_, size_t(count));
        position_ += size_t(count);
        return bytes;
    }

private:
    std::span<const uint8_t> payload_;
    size_t position_ = 0;
};

std::u16string TextOf(std::span<const uint8_t> bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

uint32_t CreateFailure(const platform::SystemError& e) {
    switch (e.code()) {
        case platform::kErrorAccessDenied:
            return kResultAccessDenied;
        case platform::kErrorFileExists:
        case platform::kErrorAlreadyExists:
            return kResultOutputExists;
        default:
            return kResultCreateFailed;
    }
}

// Decrypts the data part into a staged output; the output appears under its name only when all of
// it was written. A digest mismatch still publishes it (the caller may want what was recovered).
uint32_t WriteOutput(const std::filesystem::path& host, const SecretBytes& fileKey,
                     std::span<const uint8_t> data, std::span<const uint8_t> expectedDigest) {
    std::optional<platform::StagedFile> output;
    try {
        output.emplace(host);
    } catch (const platform::SystemError& e) {
        return CreateFailure(e);
    }
    ciphercore::Sha1Digest digest{};
    try {
        const auto cipher = ciphercore::FetchCipher(
            ciphercore::CipherName(uint32_t(fileKey.size()), ciphercore::kModeCfb));
        const auto sha1 = ciphercore::FetchDigest("sha1", kResultDamaged);
        ciphercore::StreamCipher decryptor(cipher.get(), fileKey.data(), ciphercore::FixedIv(),
                                           false, kResultDamaged);
        ciphercore::Digest plainDigest(sha1.get(), kResultDamaged);
        SecretBytes plain(kChunkSize + EVP_MAX_BLOCK_LENGTH);
        for (size_t at = 0; at < data.size(); at += kChunkSize) {
            const auto chunk = data.subspan(at, std::min(kChunkSize, data.size() - at));
            const size_t produced = decryptor.Update(chunk, plain.data());
            plainDigest.Update({plain.data(), produced});
            output->file().Write(std::as_bytes(std::span(plain.data(), produced)));
        }
        const size_t tail = decryptor.Final(plain.data());
        plainDigest.Update({plain.data(), tail});
        output->file().Write(std::as_bytes(std::span(plain.data(), tail)));
        plainDigest.Final(digest.data());
    } catch (const ciphercore::CipherError& e) {
        return e.status();
    } catch (const platform::SystemError&) {
        return kResultDamaged;
    }
    try {
        output->Publish();
    } catch (const platform::SystemError& e) {
        return CreateFailure(e);
    }
    return ciphercore::SameBytes(digest, expectedDigest) ? kResultOk : kResultDamaged;
}

ParseOutcome Parse(std::span<const uint8_t> payload, const ParseInput& input) {
    ParseOutcome outcome;
    auto fail = [&outcome](uint32_t result) {
        outcome.result = result;
        return outcome;
    };
    PayloadCursor cursor(payload);

    const auto marker = cursor.U32();
    if (!marker || !ciphercore::IsMarker(*marker)) return fail(kResultNoPayload);
    const auto kind = uint8_t(*marker & 0xFF);
    if (kind != ciphercore::kKindPayload && kind != ciphercore::kKindPayloadWithHint) {
        return fail(kResultWrongKind);
    }
    const bool hasHint = kind == ciphercore::kKindPayloadWithHint;

    uint64_t hintBytes = 0;
    if (hasHint) {
        const auto length = cursor.U32();
        if (!length || *length > kMaxTextBytes) return fail(kResultMalformed);
        const auto hint = cursor.Take(*length);
        if (!hint) return fail(kResultMalformed);
        outcome.hint = TextOf(*hint);
        hintBytes = 4 + *length;
    }
    if (input.hintOnly) return outcome;

    const auto nameLength = cursor.U32();
    if (!nameLength || *nameLength > kMaxTextBytes) return fail(kResultMalformed);
    const auto name = cursor.Take(*nameLength);
    if (!name) return fail(kResultMalformed);
    // Only the name's last component: no file decides which folder its contents go to.
    const std::u16string fileName =
        ciphercore::SafeStoredName(std::vector<uint8_t>(name->begin(), name->end()));
    if (fileName.empty()) return fail(kResultMalformed);
    outcome.outputPath = input.outputFolder + fileName;

    const auto keyLength = cursor.U32();
    if (!keyLength) return fail(kResultMalformed);
    if (!ciphercore::IsValidKeyLength(*keyLength)) return fail(kResultBadKeyLength);
    const auto keyCheck = cursor.Take(ciphercore::kSha1Size);
    const auto slot1 = cursor.Take(*keyLength);
    const auto slot2 = cursor.Take(*keyLength);
    if (!keyCheck || !slot1 || !slot2) return fail(kResultMalformed);
    const uint64_t overhead = kFixedBytes + hintBytes + *nameLength + 2ull * *keyLength;
    if (payload.size() < overhead) return fail(kResultMalformed);
    const auto data = cursor.Take(payload.size() - overhead);
    const auto dataDigest = cursor.Take(ciphercore::kSha1Size);
    if (!data || !dataDigest) return fail(kResultMalformed);

    if (input.key.size() < *keyLength) return fail(kResultWrongKey);
    const SecretBytes fileKey =
        ciphercore::UnwrapKey(input.useSlot2 ? *slot2 : *slot1, input.key.data());
    if (!ciphercore::SameBytes(ciphercore::Sha1(fileKey.span(), kResultDamaged), *keyCheck)) {
        return fail(kResultWrongKey);
    }

    std::filesystem::path host;
    try {
        host = platform::ToHostPath(outcome.outputPath);
    } catch (const platform::SystemError&) {
        return fail(kResultCreateFailed);
    }
    std::error_code ec;
    if (platform::FileExists(host) || std::filesystem::is_symlink(host, ec)) {
        return fail(kResultOutputExists);
    }
    return fail(WriteOutput(host, fileKey, *data, *dataDigest));
}

}  // namespace

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input) {
    try {
        return Parse(payload, input);
    } catch (const ciphercore::CipherError& e) {
        return ParseOutcome{e.status(), {}, {}};
    } catch (const std::exception&) {
        return ParseOutcome{kResultCreateFailed, {}, {}};
    }
}

}  // namespace tarvos::sealstub
