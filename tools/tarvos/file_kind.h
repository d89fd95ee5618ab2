#pragma once
// What an encrypted file is, as far as it can be told without the password.

#include <filesystem>
#include <string>

namespace tarvos::cli {

enum class EncryptedKind {
    kNotEncrypted,
    kEncryptedFile,
    // Payload held as the stub's resource; opened with the _NewSelfExtracting functions.
    kSelfDecryptingResource,
    // Older layout: payload appended after the stub; opened like an encrypted file.
    kSelfDecryptingAppended,
};

struct FileInspection {
    EncryptedKind kind = EncryptedKind::kNotEncrypted;
    bool locked = false;

    bool encrypted() const { return kind != EncryptedKind::kNotEncrypted; }
    bool payloadInResource() const { return kind == EncryptedKind::kSelfDecryptingResource; }
    // "encrypted file", "self-decrypting file, locked", ...
    std::string Description() const;
};

FileInspection InspectFile(const std::u16string& windowsPath);

// Throws FileProblem when the path names no file, or a folder.
void RequireExistingFile(const std::filesystem::path& path);

}  // namespace tarvos::cli
