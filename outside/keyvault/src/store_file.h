#pragma once
// The key-store file on the host.
//
// Keys at rest are protected the way ssh keys are: the file belongs to the account and has mode
// 0600, in a folder the account made (mode 0700). A store that another account owns, that is not a
// plain file or whose mode lets the group or others in is refused, never repaired or replaced, so
// that nobody loses keys silently and nobody is handed keys someone else planted.

#include <filesystem>
#include <optional>
#include <span>

#include "platform/file.h"
#include "platform/secret.h"

namespace tarvos::vault {

using platform::SecretBytes;

// Creates the folder and any missing parents, each with mode 0700. Throws VaultError(RIZU_E_IO).
void CreatePrivateFolder(const std::filesystem::path& folder);

// Holds a folder's lock across a read-modify-write of its store, against other processes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    platform::WholeFileLock lock_;
};

// The store's bytes, nullopt when there is no store. Throws VaultError: RIZU_E_STORE_FOREIGN,
// RIZU_E_STORE_EXPOSED, RIZU_E_STORE_DAMAGED (larger than any store), RIZU_E_IO.
std::optional<SecretBytes> ReadStoreFile(const std::filesystem::path& file);

// Writes the whole store under a temporary name with mode 0600, syncs it and renames it into
// place: over the old store when replaceExisting, else never over any file. Throws
// VaultError(RIZU_E_IO).
void WriteStoreFile(const std::filesystem::path& file, std::span<const uint8_t> content,
                    bool replaceExisting);

}  // namespace tarvos::vault
