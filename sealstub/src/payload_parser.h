#pragma once
// Reads the record of a payload in place and, unless only its hint is wanted, opens its file key
// and writes the decrypted file into the output folder.
//
// Every length inside the record is checked against the payload's size S before it is used: a
// hint, name, key slot or data part running past S, or an S smaller than the fixed fields, is
// refused with kResultMalformed before anything is written.

#include <cstdint>
#include <span>
#include <string>

namespace tarvos::sealstub {

struct ParseInput {
    // The password key (slot 1) or the key-store key (slot 2); its first K bytes are used.
    std::span<const uint8_t> key;
    bool useSlot2 = false;
    bool hintOnly = false;
    // Windows path of the output folder, ending in a separator.
    std::u16string outputFolder;
};

struct ParseOutcome {
    uint32_t result = 0;
    std::u16string hint;
    // The output's Windows path, once the stored name has been read.
    std::u16string outputPath;
};

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input);

}  // namespace tarvos::sealstub
