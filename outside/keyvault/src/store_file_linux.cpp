// The host's part of the key store: ownership and mode checks, the folder lock and the atomic
// replacement of the store file. The store is replaced as a whole through platform::StagedFile,
// whose temporary file has mode 0600 from the start, so it is never open to another account, not
// even empty.

#include <string>

#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "store_file.h"
#include "store_format.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPrivateFileMode = 0600;
constexpr uint32_t kPrivateFolderMode = 0700;
constexpr uint32_t kGroupAndOthers = 0077;

// Why a store that could not be opened is refused.
uint32_t OpenFailure(const fs::path& file, uint32_t error) {
    if (error == platform::kErrorCantResolveFilename) return RIZU_E_STORE_FOREIGN;
    if (error == platform::kErrorAccessDenied) {
        try {
            const auto status = platform::StatusOf(file, false);
            if (status && status->owner != platform::CurrentUid()) return RIZU_E_STORE_FOREIGN;
        } catch (const platform::SystemError&) {
        }
    }
    return RIZU_E_IO;
}

}  // namespace

void CreatePrivateFolder(const fs::path& folder) {
    try {
        fs::path partial;
        for (const fs::path& part : folder) {
            partial /= part;
            platform::MakeFolder(partial, kPrivateFolderMode);
        }
        const auto status = platform::StatusOf(folder);
        if (!status || status->kind != platform::FileStatus::Kind::kFolder) Fail(RIZU_E_IO);
    } catch (const platform::SystemError&) {
        Fail(RIZU_E_IO);
    }
}

FolderLock::FolderLock(const fs::path& folder) try : lock_(folder) {
} catch (const platform::SystemError&) {
    Fail(RIZU_E_IO);
}

std::optional<SecretBytes> ReadStoreFile(const fs::path& file) {
    platform::File store;
    try {
        // Non-blocking, so that a pipe planted under the store's name cannot hang the open.
        store = platform::File::OpenOwn(file, platform::kOwnRead | platform::kOwnNonBlocking);
    } catch (const platform::SystemError& e) {
        if (e.code() == platform::kErrorFileNotFound || e.code() == platform::kErrorPathNotFound) {
            return std::nullopt;
        }
        Fail(OpenFailure(file, e.code()));
    }
    try {
        const platform::FileStatus status = store.Status();
        if (status.kind != platform::FileStatus::Kind::kFile ||
            status.owner != platform::CurrentUid()) {
            Fail(RIZU_E_STORE_FOREIGN);
        }
        if ((status.mode & kGroupAndOthers) != 0) Fail(RIZU_E_STORE_EXPOSED);
        if (status.size > kMaxStoreSize) Fail(RIZU_E_STORE_DAMAGED);

        SecretBytes content(size_t(status.size));
        const size_t read =
            store.Read(std::as_writable_bytes(std::span(content.data(), content.size())));
        if (read != content.size()) Fail(RIZU_E_STORE_DAMAGED);  // cut short while we read
        return content;
    } catch (const platform::SystemError&) {
        Fail(RIZU_E_IO);
    }
}

void WriteStoreFile(const fs::path& file, std::span<const uint8_t> content, bool replaceExisting) {
    try {
        platform::StagedFile staged(
            file, platform::StagingOptions{.mode = kPrivateFileMode, .replace = replaceExisting});
        staged.file().Write(std::as_bytes(content));
        staged.Publish();
    } catch (const platform::SystemError&) {
        Fail(RIZU_E_IO);
    }
}

}  // namespace tarvos::vault
