#pragma once
// The payload resource of a self-decrypting executable: a PE32 image whose resource tree holds
// exactly one named type "DIVUZEDIZADIVOZAZ" with one entry of ID 138, whose first language entry's
// data is the encrypted record.

#include <cstdint>
#include <optional>

#include "byte_store_base.h"

namespace tarvos::ciphercore {

inline constexpr char16_t kPayloadResourceType[] = u"DIVUZEDIZADIVOZAZ";
inline constexpr uint32_t kPayloadResourceId = 138;

struct PayloadLocation {
    uint64_t offset = 0;  // file offset of the record
    uint32_t size = 0;    // the record's length as the resource entry states it
};

// Walks the image's headers and resource tree; nullopt on any read failure or mismatch.
std::optional<PayloadLocation> LocatePayload(ByteStore& image);

// Makes the bytes after the stub's last section (a record of recordLength bytes that ends the
// store) the payload resource: points the data entry at them, grows ".rsrc" over them and the
// relocation section, pads to the file alignment and drops the relocation section from the table.
// Returns false, and leaves the headers as they were, when the stub does not have the expected
// shape. A stub whose checksum field is not zero gets the checksum of the joined image.
bool JoinPayloadToStub(ByteStore& image, uint64_t stubLength, uint32_t recordLength);

// The image checksum of the optional header: 16-bit words (the checksum field counted as zero,
// an odd last byte as a word of its own) added with their carries folded in, plus the file size.
// nullopt when the image cannot be read or is 4 GiB or more.
std::optional<uint32_t> ImageChecksum(ByteStore& image, uint64_t checksumOffset);

}  // namespace tarvos::ciphercore
