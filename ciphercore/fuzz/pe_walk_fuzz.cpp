// Fuzzes the payload resource walk and the join.
//
// Input: a little-endian u32 record length, then an image whose last bytes (as many as the record
// length says, at most all of them) are taken as the record. Seeds: SealStubTemplate.exe with a
// zero length, and the template followed by records of a few lengths with matching prefixes.
//
// Beyond memory safety, checks that a join either leaves the image alone or produces one whose
// payload readers find exactly at the record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_store.h"
#include "pe_resource.h"

using tarvos::ciphercore::JoinPayloadToStub;
using tarvos::ciphercore::LocatePayload;
using tarvos::ciphercore::MemoryByteStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t requested = 0;
    for (size_t i = 0; i < 4; ++i)
        requested |= uint32_t{data[i]} << (8 * i);
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    std::vector<std::byte> image(bytes + 4, bytes + size);

    MemoryByteStore store(image);
    if (const auto found = LocatePayload(store)) {
        if (found->offset > image.size() || found->size > image.size() - found->offset) {
            __builtin_trap();
        }
    }

    const uint32_t recordLength =
        static_cast<uint32_t>(std::min<uint64_t>(requested, image.size()));
    const uint64_t stubLength = image.size() - recordLength;
    const std::vector<std::byte> before = image;
    if (!JoinPayloadToStub(store, stubLength, recordLength)) {
        if (image != before) __builtin_trap();
        return 0;
    }
    const auto joined = LocatePayload(store);
    if (!joined || joined->offset != stubLength || joined->size != recordLength) __builtin_trap();
    if (image.size() < before.size() ||
        !std::equal(before.begin() + static_cast<std::ptrdiff_t>(stubLength), before.end(),
                    image.begin() + static_cast<std::ptrdiff_t>(stubLength))) {
        __builtin_trap();
    }
    return 0;
}
