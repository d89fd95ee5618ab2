#pragma once
// The payload engine both stubs share: reads the record of a payload in place and, unless only its
// hint is wanted, opens its file key and writes the decrypted file. The Linux stub and the Windows
// stub differ only in the two seams below: where the cipher primitives come from and how the
// output file is made.
//
// Every length inside the record is checked against the payload's size S before it is used: a
// hint, name, key slot or data part running past S, or an S smaller than the fixed fields, is
// refused with kResultMalformed before anything is written.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/secret.h"

namespace tarvos::sealstub {

using Sha1Value = std::array<uint8_t, 20>;

// A seam reports a failure by throwing the result the request ends with (see decrypt_result.h).
struct PayloadFailure {
    uint32_t result;
};

// AES-CFB (128-bit feedback) decryption with the fixed IV, streamed.
class DataDecryptor {
public:
    virtual ~DataDecryptor() = default;
    // Decrypts in into out (room for in.size() rounded up to 16 bytes); every call but the last
    // gives whole 16-byte blocks.
    virtual void Decrypt(std::span<const uint8_t> in, uint8_t* out) = 0;
};

class RunningSha1 {
public:
    virtual ~RunningSha1() = default;
    virtual void Update(std::span<const uint8_t> data) = 0;
    virtual Sha1Value Final() = 0;
};

class PayloadCrypto {
public:
    virtual ~PayloadCrypto() = default;
    // AES-(8·K)-CFB decryption of a wrapped key (K bytes) under the first K bytes of key, with the
    // fixed IV.
    virtual platform::SecretBytes UnwrapKey(std::span<const uint8_t> wrapped,
                                            std::span<const uint8_t> key) = 0;
    virtual std::unique_ptr<DataDecryptor> NewDecryptor(std::span<const uint8_t> fileKey) = 0;
    virtual std::unique_ptr<RunningSha1> NewSha1() = 0;
};

// An output written under a hidden staging name; destroyed before Publish, it leaves nothing.
class StagedOutput {
public:
    virtual ~StagedOutput() = default;
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    // Moves the complete output to its name; an existing file there fails with
    // kResultOutputExists.
    virtual void Publish() = 0;
};

class PayloadFiles {
public:
    virtual ~PayloadFiles() = default;
    // Whether anything (a file, a folder, a link) has this Windows path.
    virtual bool Exists(const std::u16string& path) = 0;
    virtual std::unique_ptr<StagedOutput> Create(const std::u16string& path) = 0;
};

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

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input,
                          PayloadCrypto& crypto, PayloadFiles& files);

// The stored name (UTF-16LE bytes) up to its first zero and only its last path component; empty
// when nothing usable is left.
std::u16string SafeStoredName(std::span<const uint8_t> name);

}  // namespace tarvos::sealstub
