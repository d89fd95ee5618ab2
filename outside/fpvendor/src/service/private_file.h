#pragma once
// The account's own files of the bank: read only when they are plain files of the account closed
// to everyone else, replaced as a whole (a complete new file renamed over the old one), created
// with mode 0600 from the start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "unique_fd.h"

namespace tarvos::fpvendor {

// A bank file that cannot be read or written, or is refused.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the folder (and those above it) and closes the last one to everyone but the account.
void MakePrivateFolder(const std::filesystem::path& folder);

// nullopt when the file does not exist. Throws StorageError for one that is not a plain file of
// the account, is open to others, is larger than maxSize or cannot be read.
std::optional<std::vector<uint8_t>> ReadPrivateFile(const std::filesystem::path& file,
                                                    size_t maxSize);

// Writes the content under a temporary name, syncs it and renames it over the file. Throws
// StorageError.
void ReplacePrivateFile(const std::filesystem::path& file, std::span<const uint8_t> content);

// An exclusive lock on a folder for one read-modify-write of its files, across processes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);

private:
    UniqueFd fd_;
};

}  // namespace tarvos::fpvendor
