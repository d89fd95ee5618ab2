/*
 * Binds the payload engine's interfaces to CipherCore's primitives and the platform's staged
 * files. Each adapter turns its failures into PayloadFailure carrying a result code: CipherCore
 * errors through Guarded, file errors through CreateFailure or a fixed code. The two-argument
 * ParsePayload builds the crypto and file adapters on the stack and runs the four-argument engine
 * overload with them.
 */
#include "payload_parser.h"

#include <filesystem>
#include <optional>

#include "crypto.h"
#include "decrypt_result.h"
#include "error.h"
#include "platform/file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::sealstub {
namespace {

// Access denied gives kResultAccessDenied, and either existence code gives kResultOutputExists,
// which drives the replace question in RunDecryptRequest; every other code is kResultCreateFailed.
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

// CipherCore's errors carry the result they end the request with.
template <typename Step>
auto Guarded(Step step) {
    // The step's value is returned unchanged; only CipherError is converted, and any other
    // exception passes through.
    try {
        return step();
    } catch (const ciphercore::CipherError& e) {
        throw PayloadFailure{e.status()};
    }
}

class CipherCoreDecryptor final : public DataDecryptor {
public:
    explicit CipherCoreDecryptor(std::span<const uint8_t> fileKey)
        : cfb_(Guarded([&] {
              // The decryptor is built once per file key with the fixed IV, and kResultDamaged
              // goes along as the status value of the call.
              return ciphercore::CfbBatchDecryptor(fileKey, ciphercore::FixedIv(), kResultDamaged);
          })) {}
    void Decrypt(std::span<const uint8_t> in, uint8_t* out) override {
        Guarded([&] {
            cfb_.Decrypt(in, out);
            // The dummy return gives the lambda a value for Guarded's auto return type.
            return 0;
        });
    }

private:
    ciphercore::CfbBatchDecryptor cfb_;
};

class CipherCoreSha1 final : public RunningSha1 {
public:
    // md_ is declared before digest_, so it is initialised first and md_.get() is valid when
    // digest_ is built; reordering the fields would break this.
    CipherCoreSha1()
        : md_(Guarded([] { return ciphercore::FetchDigest("sha1", kResultDamaged); })),
          digest_(Guarded([&] { return ciphercore::Digest(md_.get(), kResultDamaged); })) {}
    void Update(std::span<const uint8_t> data) override {
        Guarded([&] {
            digest_.Update(data);
            return 0;
        });
    }
    Sha1Value Final() override {
        // Zero-filled first, then filled by Final.
        Sha1Value value{};
        Guarded([&] { return digest_.Final(value.data()); });
        return value;
    }

private:
    ciphercore::MdPtr md_;
    ciphercore::Digest digest_;
};

class CipherCoreCrypto final : public PayloadCrypto {
public:
    platform::SecretBytes UnwrapKey(std::span<const uint8_t> wrapped,
                                    std::span<const uint8_t> key) override {
        // Only the key's data pointer reaches UnwrapKey; the wrapped span is passed whole.
        return Guarded([&] { return ciphercore::UnwrapKey(wrapped, key.data()); });
    }
    std::unique_ptr<DataDecryptor> NewDecryptor(std::span<const uint8_t> fileKey) override {
        return std::make_unique<CipherCoreDecryptor>(fileKey);
    }
    std::unique_ptr<RunningSha1> NewSha1() override { return std::make_unique<CipherCoreSha1>(); }
};

class HostStagedOutput final : public StagedOutput {
public:
    // The function-try-block catches a failure to stage the file and reports it as a result code,
    // so an existing target becomes kResultOutputExists.
    explicit HostStagedOutput(const std::filesystem::path& host) try : staged_(host) {
    } catch (const platform::SystemError& e) {
        throw PayloadFailure{CreateFailure(e)};
    }
    void Write(std::span<const uint8_t> bytes) override {
        try {
            staged_.file().Write(std::as_bytes(bytes));
        } catch (const platform::SystemError&) {
            // Any write error counts as damage, whatever its system code.
            throw PayloadFailure{kResultDamaged};
        }
    }
    void Publish() override {
        try {
            // Publishing maps errors the same way as creating, so a target that appeared meanwhile
            // still yields kResultOutputExists.
            staged_.Publish();
        } catch (const platform::SystemError& e) {
            throw PayloadFailure{CreateFailure(e)};
        }
    }

private:
    platform::StagedFile staged_;
};

std::filesystem::path HostPathOf(const std::u16string& path) {
    try {
        return platform::ToHostPath(path);
    } catch (const platform::SystemError&) {
        throw PayloadFailure{kResultCreateFailed};
    }
}

class HostFiles final : public PayloadFiles {
public:
    bool Exists(const std::u16string& path) override {
        const auto host = HostPathOf(path);
        std::error_code ec;
        // A symbolic link counts as existing even when its target is missing; the error_code
        // overload of is_symlink reports false instead of throwing.
        return platform::FileExists(host) || std::filesystem::is_symlink(host, ec);
    }
    std::unique_ptr<StagedOutput> Create(const std::u16string& path) override {
        return std::make_unique<HostStagedOutput>(HostPathOf(path));
    }
};

}  // namespace

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input) {
    // Both adapters live only for this call, and ParsePayload uses them before it returns.
    CipherCoreCrypto crypto;
    HostFiles files;
    return ParsePayload(payload, input, crypto, files);
}

}  // namespace tarvos::sealstub
