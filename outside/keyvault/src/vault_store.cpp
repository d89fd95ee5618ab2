/*
 * Implements VaultStore over the store file. Reads decode the whole file without any lock. Every
 * change goes through ChangeEntries, which takes the process mutex, creates the folder, takes the
 * folder lock, reads and decodes the store, and applies the change. It writes the file back only
 * when the change returns true. FindOrCreate first looks without locks and, only on a miss,
 * searches again under both locks before making a random key.
 */
#include "vault_store.h"

#include <openssl/rand.h>

#include <mutex>

#include "store_file.h"
#include "store_format.h"
#include "store_location.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

std::mutex changeMutex;

StoreEntries ReadEntries(const std::filesystem::path& file, bool* exists = nullptr) {
    const std::optional<SecretBytes> content = ReadStoreFile(file);
    // A missing store reads as empty; the flag tells the writer whether it may replace an existing
    // file.
    if (exists != nullptr) *exists = content.has_value();
    return content ? DecodeStore(content->span()) : StoreEntries{};
}

// Runs change on the store's entries and writes them back when it returns true.
template <typename Change>
void ChangeEntries(const std::filesystem::path& file, Change&& change) {
    const std::lock_guard processLock(changeMutex);
    CreatePrivateFolder(file.parent_path());
    // The folder is created before it is locked, and the lock is held from read to write so that
    // no other process's change lands in between.
    const FolderLock folderLock(file.parent_path());
    bool exists = false;
    StoreEntries entries = ReadEntries(file, &exists);
    if (!change(entries)) return;
    const SecretBytes content = EncodeStore(entries);
    // For a store that did not exist, the write may not overwrite a file that appeared in the
    // meantime.
    WriteStoreFile(file, content.span(), exists);
}

}  // namespace

VaultStore VaultStore::OfRememberedFolder() {
    return VaultStore(StoreFileOf(RememberedStoreFolder()));
}

std::optional<SecretBytes> VaultStore::Find(uint32_t index) const {
    // The store is replaced as a whole, so a reader needs no lock.
    StoreEntries entries = ReadEntries(file_);
    const auto found = entries.find(index);
    if (found == entries.end()) return std::nullopt;
    // The map is local to this call, so its key can be moved out rather than copied.
    return std::move(found->second);
}

SecretBytes VaultStore::FindOrCreate(uint32_t index, size_t length) {
    if (std::optional<SecretBytes> key = Find(index)) return std::move(*key);
    SecretBytes key;
    ChangeEntries(file_, [&](StoreEntries& entries) {
        // Another thread or process may have made it since.
        if (const auto found = entries.find(index); found != entries.end()) {
            key = found->second;
            return false;
        }
        key = SecretBytes(length);
        // A failing random generator throws inside the change, so ChangeEntries writes nothing.
        if (RAND_bytes(key.data(), int(length)) != 1) Fail(RIZU_E_CRYPTO);
        entries.insert_or_assign(index, key);
        return true;
    });
    return key;
}

void VaultStore::Put(uint32_t index, std::span<const uint8_t> key) {
    ChangeEntries(file_, [&](StoreEntries& entries) {
        entries.insert_or_assign(index, SecretBytes(key));
        return true;
    });
}

void VaultStore::Remove(uint32_t index) {
    // Erasing an index that is not present returns false, so the file is not rewritten.
    ChangeEntries(file_, [&](StoreEntries& entries) { return entries.erase(index) > 0; });
}

}  // namespace tarvos::vault
