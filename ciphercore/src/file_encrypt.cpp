// Encryption of a file into a record, alone or joined to a self-decrypting stub.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "byte_store.h"
#include "ciphercore/status.h"
#include "crypto.h"
#include "error.h"
#include "file_common.h"
#include "file_operations.h"
#include "pe_resource.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "record.h"
#include "side_lane.h"

namespace tarvos::ciphercore {
namespace {

namespace fs = std::filesystem;
using platform::File;

constexpr size_t kMaxDestinationChars = 258;
constexpr size_t kMaxNamePartChars = 255;
constexpr uint64_t kPayloadLimit = uint64_t(1) << 31;

std::vector<uint8_t> Utf16leBytes(std::u16string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::vector<uint8_t> StoredNameOf(std::u16string_view sourcePath) {
    const platform::PathParts parts = platform::SplitPath(sourcePath);
    return Utf16leBytes(parts.baseName.substr(0, kMaxNamePartChars) +
                        parts.extension.substr(0, kMaxNamePartChars));
}

// Readers refuse longer hints, so a longer one is cut rather than written into an unreadable file.
std::vector<uint8_t> StoredHintOf(std::u16string_view hint) {
    return Utf16leBytes(hint.substr(0, kMaxHintBytes / 2));
}

// Copies the stub's bytes to the destination; returns how many were copied.
uint64_t CopyStub(const fs::path& stubPath, File& destination, uint32_t failStatus) {
    File stub;
    try {
        stub = File::Open(stubPath, platform::Access::kRead, platform::kShareRead);
    } catch (const platform::SystemError&) {
        Fail(failStatus);
    }
    std::vector<uint8_t> buffer(kChunkSize);
    uint64_t copied = 0;
    for (;;) {
        size_t n = 0;
        try {
            n = stub.Read(std::as_writable_bytes(std::span(buffer)));
        } catch (const platform::SystemError&) {
            Fail(failStatus);
        }
        WriteAll(destination, std::span(buffer).first(n));
        copied += n;
        if (n < buffer.size()) return copied;
    }
}

struct DataPhaseResult {
    uint64_t dataLength = 0;
};

// Streams the source through SHA-1 and AES-CFB into the destination, then writes the digest.
// CFB is serial, so the cipher has this thread to itself: the side lane reads each batch ahead,
// adds it to the digest before the cipher overwrites it in place, and writes it once encrypted.
// Progress (and with it cancelling and the message pump) stays on this thread, once per chunk.
DataPhaseResult EncryptData(File& source, File& destination, const SecretBytes& fileKey,
                            uint64_t headerLength, uint64_t sourceSize, ZUZA_ProgressFn callback) {
    const CipherPtr cipher = FetchCipher(CipherName(uint32_t(fileKey.size()), kModeCfb));
    const MdPtr sha1 = FetchDigest("sha1", ZUZA_E_DIGEST);
    StreamCipher encryptor(cipher.get(), fileKey.data(), FixedIv(), true, ZUZA_E_ENCRYPT);
    Digest digest(sha1.get(), ZUZA_E_DIGEST);
    ProgressReporter progress(callback, sourceSize + headerLength);

    struct Batch {
        std::vector<uint8_t> bytes;
        size_t length = 0;
        SideLane::Ticket ticket = 0;
    };
    std::array<Batch, kBatchSlots> batches;
    // A source that grows while it is read is still read to its end, a batch at a time.
    for (Batch& batch : batches)
        batch.bytes.resize(BatchSizeFor(sourceSize, kChunkSize));
    bool sourceEnded = false;  // the lane's own
    auto readBatch = [&](Batch& batch) {
        batch.length = sourceEnded ? 0 : ReadChunk(source, batch.bytes);
        if (batch.length < batch.bytes.size()) sourceEnded = true;
        digest.Update(std::span<const uint8_t>(batch.bytes).first(batch.length));
    };

    SideLane lane;
    for (Batch& batch : batches) {
        batch.ticket = lane.Post([&] { readBatch(batch); });
    }
    DataPhaseResult result;
    for (size_t next = 0;; next = (next + 1) % batches.size()) {
        Batch& batch = batches[next];
        try {
            lane.Await(batch.ticket);
        } catch (...) {
            // A chunk's progress comes before its read, and a cancel there wins.
            progress.Update(headerLength + result.dataLength);
            throw;
        }
        for (size_t at = 0; at < batch.length; at += kChunkSize) {
            progress.Update(headerLength + result.dataLength);
            const size_t n = std::min(kChunkSize, batch.length - at);
            encryptor.Update(std::span<const uint8_t>(batch.bytes).subspan(at, n),
                             batch.bytes.data() + at);
            result.dataLength += n;
        }
        const bool last = batch.length < batch.bytes.size();
        // The read that found the end came after one more progress step, unless it also brought
        // the last bytes.
        if (last && batch.length % kChunkSize == 0)
            progress.Update(headerLength + result.dataLength);
        batch.ticket = lane.Post([&, last] {
            WriteAll(destination, std::span<const uint8_t>(batch.bytes).first(batch.length));
            if (!last) readBatch(batch);
        });
        if (last) break;
    }
    lane.AwaitAll();

    std::array<uint8_t, EVP_MAX_BLOCK_LENGTH> tail{};
    WriteAll(destination, std::span(tail).first(encryptor.Final(tail.data())));
    Sha1Digest dataDigest{};
    digest.Final(dataDigest.data());
    WriteAll(destination, dataDigest);
    return result;
}

uint32_t EncryptOrThrow(const EncryptRequest& r) {
    const auto source = HostPathOf(r.source);
    const auto attributes = source ? platform::GetFileAttributes(*source) : std::nullopt;
    if (!attributes) return ZUZA_E_READ;
    NormalAttributesScope sourceAttributes(*source, *attributes);
    if (!sourceAttributes.Apply()) return ZUZA_E_ATTRIBUTES;

    const std::u16string destinationText = WideString(r.destination);
    if (destinationText.size() > kMaxDestinationChars) return ZUZA_E_PATH_TOO_LONG;

    File sourceFile;
    try {
        sourceFile = File::Open(*source, platform::Access::kRead, platform::kShareNone);
    } catch (const platform::SystemError&) {
        return ZUZA_E_OPEN;
    }
    const auto destination = HostPathOf(r.destination);
    if (!destination) return ZUZA_E_OPEN;
    if (platform::FileExists(*destination)) return ZUZA_E_EXISTS;

    std::optional<fs::path> stub;
    if (r.joining != Joining::kNone) {
        stub = HostPathOf(r.stub);
        if (r.joining == Joining::kResource && (!stub || !platform::FileExists(*stub))) {
            return ZUZA_E_STUB;
        }
    }

    const auto staged = StageDestination(*destination);
    File& out = staged->file();

    uint64_t stubLength = 0;
    if (r.joining == Joining::kResource) {
        // A stub that cannot be copied shows as a destination that cannot be opened.
        stubLength = CopyStub(*stub, out, ZUZA_E_OPEN);
    }

    uint64_t sourceSize = 0;
    try {
        sourceSize = sourceFile.Size();
    } catch (const platform::SystemError&) {
        return ZUZA_E_READ;
    }
    const auto freeBytes = platform::FreeBytesAvailable(*source);
    if (!freeBytes) return ZUZA_E_FREE_SPACE;
    if (sourceSize >= *freeBytes) return ZUZA_E_NO_SPACE;

    if (r.joining != Joining::kNone && sourceSize >= kPayloadLimit) return ZUZA_E_TOO_LARGE_FOR_SFX;
    if (r.joining == Joining::kAppended) {
        if (!stub) return ZUZA_E_STUB;
        stubLength = CopyStub(*stub, out, ZUZA_E_STUB);
    }

    const std::u16string hint = WideString(r.hint);
    RecordHeader header;
    if (r.joining == Joining::kNone) {
        header.kind = hint.empty() ? kKindFile : kKindFileWithHint;
        header.attributes = sourceAttributes.original();
    } else {
        header.kind = hint.empty() ? kKindPayload : kKindPayloadWithHint;
    }
    header.hint = StoredHintOf(hint);
    header.name = StoredNameOf(WideString(r.source));
    if (!IsValidKeyLength(r.keyLength)) return ZUZA_E_KEY_LENGTH;
    if (r.firstKey == nullptr || r.secondKey == nullptr) return ZUZA_E_NULL_PASSWORD;
    header.keyLength = uint32_t(r.keyLength);
    const SecretBytes fileKey = RandomKey(header.keyLength);
    header.keyCheck = Sha1(fileKey.span(), ZUZA_E_DIGEST);
    const SecretBytes slot1 = WrapKey(fileKey.span(), r.firstKey);
    const SecretBytes slot2 = WrapKey(fileKey.span(), r.secondKey);
    header.slot1.assign(slot1.span().begin(), slot1.span().end());
    header.slot2.assign(slot2.span().begin(), slot2.span().end());
    WriteAll(out, header.Serialize());

    // Truncated on purpose and never shown by our front ends: see FileSizeLine.
    std::fputs(FileSizeLine(sourceSize).c_str(), stdout);

    DataPhaseResult data;
    try {
        data = EncryptData(sourceFile, out, fileKey, header.Length(), sourceSize, r.progress);
        if (r.joining != Joining::kNone) {
            const uint64_t trailer = header.Length() + data.dataLength + 24;
            uint8_t bytes[4];
            StoreU32(bytes, uint32_t(trailer));
            WriteAll(out, bytes);
            if (r.joining == Joining::kResource) {
                // A stub of another shape keeps the payload reachable through its trailer.
                FileByteStore store(out);
                JoinPayloadToStub(store, stubLength, uint32_t(trailer));
            }
        }
    } catch (const CipherError&) {
        throw;
    } catch (...) {
        return ZUZA_E_DECRYPT;
    }
    ProgressReporter(r.progress, 0).Finish();
    sourceFile.Close();

    if (r.joining == Joining::kNone) sourceAttributes.KeepNormal();
    PublishDestination(*staged, platform::kAttrReadOnly | platform::kAttrNormal);
    return ZUZA_OK;
}

}  // namespace

std::string FileSizeLine(uint64_t size) {
    return "FileSize:" + std::to_string(int32_t(uint32_t(size))) + " bytes.\n";
}

uint32_t EncryptFile(const EncryptRequest& request) noexcept {
    return StatusOf([&] { return EncryptOrThrow(request); }, ZUZA_E_ENCRYPT);
}

}  // namespace tarvos::ciphercore
