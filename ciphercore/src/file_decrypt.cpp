// Decryption of a record, from a plain encrypted file or from a self-decrypting file.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A joined path of this length or more is shortened.
constexpr size_t kShortPathChars = 250;
// The most characters a shortened path may have.
constexpr size_t kShortenedPathChars = 249;
// Units the caller's outputPath buffer is taken to hold, terminator included.
constexpr size_t kOutputPathUnits = 260;
// Per payload byte count outside the header's variable fields: marker, name length, key length,
// key check, data digest and trailer.
constexpr uint64_t kPayloadFixedBytes = 56;
constexpr MarkerCodes kDecryptMarkerCodes{ZUZA_E_READ, ZUZA_E_NO_MARKER, ZUZA_E_NO_MARKER,
                                          ZUZA_E_READ};

// The output path: folder and stored name, with a base name shortened to keep the whole path
// within 249 characters when it would reach 250.
std::u16string OutputPathFor(std::u16string folder, const std::u16string& name) {
    // A missing trailing separator is added, so folder C:\out and name a.txt give C:\out\a.txt.
    if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    std::u16string path = folder + name;
    if (path.size() < kShortPathChars) return path;
    const platform::PathParts parts = platform::SplitPath(path);
    const size_t fixed = parts.drive.size() + parts.directory.size() + parts.extension.size();
    // With fixed at 249 or more, no base-name character would fit. With fixed at 200, the base
    // name keeps 49 characters, for a 249-character path.
    if (fixed + 1 > kShortenedPathChars) Fail(ZUZA_E_PATH_TOO_LONG);
    return parts.drive + parts.directory + parts.baseName.substr(0, kShortenedPathChars - fixed) +
           parts.extension;
}

struct LocatedRecord {
    uint64_t start = 0;
    uint8_t kind = 0;
    std::optional<uint64_t>
        payloadLength;  // the record's length when a trailer or resource says it
};

// Without a resource, the file is searched for a marker and may carry a trailer length. With a
// resource, the payload offset and size come from it, and the kind is the marker's low byte.
LocatedRecord FindRecord(ByteStore& store, bool fromResource) {
    if (!fromResource) {
        const RecordLocation location = LocateRecord(store, kDecryptMarkerCodes);
        LocatedRecord found{location.start, location.kind, std::nullopt};
        if (location.trailer) found.payloadLength = *location.trailer;
        return found;
    }
    const auto payload = LocatePayload(store);
    if (!payload) Fail(ZUZA_E_NO_MARKER);
    RecordCursor cursor(store, payload->offset);
    uint32_t marker = 0;
    if (!cursor.ReadU32(marker)) Fail(ZUZA_E_READ);
    if (!IsMarker(marker)) Fail(ZUZA_E_NO_MARKER);
    return LocatedRecord{payload->offset, uint8_t(marker & 0xFF), payload->size};
}

// The number of encrypted data bytes, checked to lie inside the file with the digest after them.
uint64_t DataLengthOf(ByteStore& store, const LocatedRecord& record, const RecordHeader& header) {
    const uint64_t size = store.Size();
    const uint64_t dataStart = record.start + header.Length();
    if (!KindIsPayload(header.kind)) {
        if (dataStart + kSha1Size > size) Fail(ZUZA_E_KEY_CHECK_FIELD);
        // Non-payload records run to the end of the file, less the digest.
        return size - dataStart - kSha1Size;
    }
    uint64_t total = 0;
    if (record.payloadLength) {
        total = *record.payloadLength;
    } else {
        // A payload at the start of a file without a stub: its trailer ends the file.
        RecordCursor cursor(store, size >= 4 ? size - 4 : size);
        uint32_t trailer = 0;
        if (!cursor.ReadU32(trailer)) Fail(ZUZA_E_READ);
        total = trailer;
    }
    // A 32-byte key and a 10-byte name give 64 + 10 + 56 = 130, so a total of 1130 leaves 1000
    // data bytes. A hint adds its size plus 4.
    uint64_t overhead = 2ull * header.keyLength + header.name.size() + kPayloadFixedBytes;
    if (KindHasHint(header.kind)) overhead += header.hint.size() + 4;
    if (total < overhead) Fail(ZUZA_E_READ);
    const uint64_t length = total - overhead;
    if (dataStart + length + kSha1Size > size) Fail(ZUZA_E_READ);
    return length;
}

// Finds the file key: slot 1 under the key, or slot 2 when the caller's second-slot key is the
// same key.
SecretBytes OpenKeySlots(const RecordHeader& header, const DecryptRequest& r) {
    const SecretBytes first = UnwrapKey(header.slot1, r.key);
    // Slot 1 is accepted when the SHA-1 of the unwrapped key equals the stored key check.
    if (SameBytes(Sha1(first.span(), ZUZA_E_DIGEST), header.keyCheck)) return first;

    const size_t compared =
        std::min<size_t>(size_t(std::max<int32_t>(r.secondSlotKeyLength, 0)), header.keyLength);
    const bool sameKey =
        r.secondSlotKeyLength <= 0 || (r.secondSlotKey != nullptr && r.secondSlotKeyLength <= 32 &&
                                       SameBytes({r.key, compared}, {r.secondSlotKey, compared}));
    if (!sameKey) Fail(ZUZA_E_WRONG_PASSWORD);
    // The flag is set before slot 2 is verified, so it stays 1 when that check fails with
    // ZUZA_E_WRONG_KEY.
    if (r.usedSecondSlot != nullptr) *r.usedSecondSlot = 1;
    // Slot 2 is also unwrapped with r.key, not with secondSlotKey.
    const SecretBytes second = UnwrapKey(header.slot2, r.key);
    if (!SameBytes(Sha1(second.span(), ZUZA_E_DIGEST), header.keyCheck)) Fail(ZUZA_E_WRONG_KEY);
    return second;
}

// Decrypts the data into the destination and checks its digest. This thread reads each batch,
// decrypts it with the batched CFB decryptor and writes it; the side lane adds it to the digest
// meanwhile. Progress (and with it cancelling and the message pump) stays on this thread, once
// per chunk.
void DecryptData(File& source, File& destination, const SecretBytes& fileKey, uint64_t dataLength,
                 ZUZA_ProgressFn callback) {
    const MdPtr sha1 = FetchDigest("sha1", ZUZA_E_NO_SHA1);
    CfbBatchDecryptor decryptor(fileKey.span(), FixedIv(), ZUZA_E_DECRYPT);
    Digest digest(sha1.get(), ZUZA_E_NO_SHA1);
    ProgressReporter progress(callback, dataLength);

    struct Batch {
        std::vector<uint8_t> plain;
        size_t length = 0;
        SideLane::Ticket ticket = 0;
    };
    const size_t batchSize = BatchSizeFor(dataLength, kChunkSize);
    std::array<Batch, kBatchSlots> batches;
    for (Batch& batch : batches)
        batch.plain.resize(batchSize);
    std::vector<uint8_t> encrypted(batchSize);

    SideLane lane;
    uint64_t done = 0;
    for (size_t next = 0; done < dataLength; next = (next + 1) % batches.size()) {
        Batch& batch = batches[next];
        // The lane must be done with this slot's last write and digest update before its plain
        // buffer is refilled.
        lane.Await(batch.ticket);
        const size_t want = size_t(std::min<uint64_t>(batchSize, dataLength - done));
        size_t got = 0;
        try {
            got = ReadChunk(source, std::span(encrypted).first(want));
        } catch (...) {
            // A cancel reported by this update replaces the read error.
            progress.Update(done);
            throw;
        }
        for (size_t at = 0; at < want; at += kChunkSize) {
            progress.Update(done);
            const size_t n = std::min(kChunkSize, want - at);
            // A read shorter than wanted fails at the first chunk that reaches past the bytes
            // actually read.
            if (at + n > got) Fail(ZUZA_E_READ);
            decryptor.Decrypt(std::span<const uint8_t>(encrypted).subspan(at, n),
                              batch.plain.data() + at);
            done += n;
        }
        batch.length = want;
        // The lambda holds batch by reference, so this slot is not touched again until Await on
        // its ticket.
        batch.ticket = lane.Post([&destination, &digest, &batch] {
            const auto plain = std::span<const uint8_t>(batch.plain).first(batch.length);
            WriteAll(destination, plain);
            digest.Update(plain);
        });
    }
    // All writes and digest updates must end before the stored digest is read and compared.
    lane.AwaitAll();

    Sha1Digest stored{};
    // The stored digest follows the data, and fewer bytes than a full digest fail with
    // ZUZA_E_KEY_CHECK_FIELD.
    if (ReadChunk(source, stored) != stored.size()) Fail(ZUZA_E_KEY_CHECK_FIELD);
    Sha1Digest computed{};
    digest.Final(computed.data());
    if (!SameBytes(stored, computed)) Fail(ZUZA_E_DATA_DIGEST);
    progress.Finish();
}

uint32_t DecryptOrThrow(const DecryptRequest& r) {
    // Cleared first, so the flag reads 0 on any path that does not reach slot 2.
    if (r.usedSecondSlot != nullptr) *r.usedSecondSlot = 0;
    const auto source = HostPathOf(r.source);
    if (!source) return ZUZA_E_OPEN;
    File sourceFile;
    try {
        sourceFile = File::Open(*source, platform::Access::kRead, platform::kShareNone);
    } catch (const platform::SystemError&) {
        return ZUZA_E_OPEN;
    }
    uint64_t sourceSize = 0;
    try {
        sourceSize = sourceFile.Size();
    } catch (const platform::SystemError&) {
        return ZUZA_E_READ;
    }
    const auto freeBytes = platform::FreeBytesAvailable(*source);
    if (!freeBytes) return ZUZA_E_FREE_SPACE;
    // The source's size is compared with free space on the source's volume, and equal sizes also
    // fail.
    if (sourceSize >= *freeBytes) return ZUZA_E_NO_SPACE;

    FileByteStore store(sourceFile);
    const LocatedRecord record = FindRecord(store, r.fromResource);
    if (!KindIsReadable(record.kind)) return ZUZA_E_KIND;
    const RecordHeader header = ReadHeader(store, record.start, record.kind, kDecryptHeaderCodes);
    const uint64_t dataLength = DataLengthOf(store, record, header);

    const std::u16string name = SafeStoredName(header.name);
    if (name.empty()) return ZUZA_E_NAME;
    const std::u16string folder = WideString(r.destinationDirectory);
    if (folder.empty()) return ZUZA_E_OPEN;
    // The output path is built and returned before the key is checked, so a caller gets it even
    // for a wrong password.
    const std::u16string outputText = OutputPathFor(folder, name);
    if (r.outputPath != nullptr) {
        std::copy(outputText.begin(), outputText.end(), r.outputPath);
        // The terminator goes at the path's length, capped at 259.
        r.outputPath[std::min(outputText.size(), kOutputPathUnits - 1)] = 0;
    }

    if (r.key == nullptr) return ZUZA_E_NULL_PASSWORD;
    const SecretBytes fileKey = OpenKeySlots(header, r);

    const auto output = HostPathOf(outputText.c_str());
    if (!output) return ZUZA_E_OPEN;
    // An existing output fails here with ZUZA_E_EXISTS before anything is staged.
    if (platform::FileExists(*output)) return ZUZA_E_EXISTS;
    const auto staged = StageDestination(*output);

    try {
        // Data starts right after the header.
        sourceFile.Seek(record.start + header.Length());
        DecryptData(sourceFile, staged->file(), fileKey, dataLength, r.progress);
    } catch (const CipherError&) {
        throw;
    } catch (...) {
        std::printf("error code = %ld\n", long(platform::WinErrorFromErrno(errno)));
        return ZUZA_E_DECRYPT;
    }
    sourceFile.Close();

    // Only record kinds that store attributes pass them on, and the others publish without setting
    // any.
    PublishDestination(*staged, KindHasAttributes(header.kind)
                                    ? std::optional<uint32_t>(header.attributes)
                                    : std::nullopt);
    return ZUZA_OK;
}

}  // namespace

uint32_t DecryptFile(const DecryptRequest& request) noexcept {
    // ZUZA_E_DECRYPT is the code StatusOf is given for this export.
    return StatusOf([&] { return DecryptOrThrow(request); }, ZUZA_E_DECRYPT);
}

}  // namespace tarvos::ciphercore
