#include "conversion.h"

#include <array>
#include <optional>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "flow_error.h"
#include "platform/file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::cryptflow {
namespace {

namespace fs = std::filesystem;

// CipherCore's callback has no context: the file being converted on this thread reports here.
thread_local const FileProgress* currentProgress = nullptr;

int32_t ForwardProgress(int32_t percent) {
    return currentProgress != nullptr ? (*currentProgress)(percent) : 0;
}

class ProgressScope {
public:
    explicit ProgressScope(const FileProgress& progress) : previous_(currentProgress) {
        currentProgress = &progress;
    }
    ~ProgressScope() { currentProgress = previous_; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    const FileProgress* previous_;
};

uint32_t StatusOf(const platform::SystemError& error) {
    switch (error.code()) {
        case platform::kErrorFileExists:
        case platform::kErrorAlreadyExists:
            return ZUZA_E_EXISTS;
        case platform::kErrorAccessDenied:
            return ZUZA_E_ACCESS_DENIED;
        default:
            return ZUZA_E_WRITE;
    }
}

// Once its converted form is durable under its name, the original goes. Should it refuse, both
// stay and the file counts as failed.
void RemoveOriginal(const fs::path& original) {
    if (!platform::DeleteFile(original)) Fail(ZUZA_E_ACCESS_DENIED);
}

// Moves the converted file to its name and removes the original.
void Replace(platform::StagingFolder& staging, const fs::path& converted,
             const fs::path& destination, const fs::path& original) {
    try {
        staging.Publish(converted, destination);
    } catch (const platform::SystemError& error) {
        Fail(StatusOf(error));
    }
    RemoveOriginal(original);
}

bool IsWrongPassword(uint32_t status) {
    return status == ZUZA_E_WRONG_KEY || status == ZUZA_E_WRONG_PASSWORD;
}

}  // namespace

std::u16string EncryptInPlace(const SelectedFile& file, const keyvault::FileKeys& keys,
                              std::u16string_view hint, const FileProgress& progress) {
    const fs::path folder = file.host.parent_path();
    const fs::path destination =
        folder / (file.host.filename().string() + std::string(kEncryptedExtension));
    if (platform::FileExists(destination) || fs::is_symlink(destination)) Fail(ZUZA_E_EXISTS);
    const std::optional<uint32_t> attributes = platform::GetFileAttributes(file.host);

    // CipherCore stages its output itself: written under a hidden name beside the destination,
    // synced, renamed into place without replacing anything, the folder synced. The name is known
    // in advance, so no staging folder of ours is needed.
    const std::u16string hintText(hint);
    uint32_t status = ZUZA_OK;
    {
        const ProgressScope scope(progress);
        status = ZUZA_DualPasswordFileEncryptW(
            file.path.c_str(), hintText.empty() ? nullptr : hintText.c_str(),
            platform::ToWindowsPath(destination).c_str(), keys.firstSlot.data(),
            keys.secondSlot.data(), int32_t(keys.length), 0, &ForwardProgress, nullptr);
    }
    try {
        if (status != ZUZA_OK) Fail(status);
        // The encrypted file is durable under its name: the original may go.
        RemoveOriginal(file.host);
    } catch (...) {
        // CipherCore leaves the source with the normal attribute; give it its own back.
        if (attributes && platform::FileExists(file.host)) {
            platform::SetFileAttributes(file.host, *attributes);
        }
        throw;
    }
    return platform::ToWindowsPath(destination);
}

std::u16string DecryptInPlace(const SelectedFile& file, const keyvault::FileKeys& keys,
                              const FileProgress& progress) {
    const fs::path folder = file.host.parent_path();
    std::optional<platform::StagingFolder> staging;
    try {
        staging.emplace(folder);
    } catch (const platform::SystemError& error) {
        Fail(StatusOf(error));
    }
    const std::u16string stagingPath = platform::ToWindowsPath(staging->path());
    // CipherCore writes up to 260 units; the rest stays zero.
    std::array<char16_t, 2 * 260> output{};
    const auto decrypt = file.selfDecrypting ? &ZUZA_DualPasswordFileDecrypt_NewSelfExtracting
                                             : &ZUZA_DualPasswordFileDecryptW;
    uint8_t usedSecondSlot = 0;
    const auto decryptWith = [&](const uint8_t* key) {
        output.fill(0);
        return decrypt(file.path.c_str(), stagingPath.c_str(), key, keys.secondSlot.data(),
                       int32_t(keys.length), output.data(), &usedSecondSlot, &ForwardProgress);
    };
    uint32_t status = ZUZA_OK;
    {
        const ProgressScope scope(progress);
        status = decryptWith(keys.firstSlot.data());
        if (IsWrongPassword(status) && keys.masterPassword) {
            status = decryptWith(keys.secondSlot.data());
        }
    }
    if (status != ZUZA_OK) Fail(status);

    // The stored name is the file's own, never a way out of the staging folder.
    const fs::path made = platform::ToHostPath(output.data()).lexically_normal();
    if (made.parent_path() != staging->path().lexically_normal() || !made.has_filename()) {
        Fail(ZUZA_E_NAME);
    }
    const fs::path destination = folder / made.filename();
    Replace(*staging, made, destination, file.host);
    return platform::ToWindowsPath(destination);
}

}  // namespace tarvos::cryptflow
