/*
 * Classifies a file with CipherCore's check functions, without needing the password. It also
 * checks that a path names an existing non-folder. InspectFile tries the kinds in a fixed order:
 * not encrypted, payload in a resource, appended payload, then a plain encrypted file. The locked
 * flag is read only for encrypted files.
 */
#include "file_kind.h"

#include <system_error>

#include "ciphercore/ciphercore.h"
#include "file_batch.h"

namespace tarvos::cli {

std::string FileInspection::Description() const {
    std::string text;
    switch (kind) {
        case EncryptedKind::kNotEncrypted:
            return "not an encrypted file";
        case EncryptedKind::kEncryptedFile:
            text = "encrypted file";
            break;
        case EncryptedKind::kSelfDecryptingResource:
        case EncryptedKind::kSelfDecryptingAppended:
            text = "self-decrypting file";
            break;
    }
    if (locked) text += ", locked";
    return text;
}

FileInspection InspectFile(const std::u16string& windowsPath) {
    FileInspection inspection;
    uint8_t selfDecrypting = 0;
    // A zero result returns the default inspection, which is not encrypted and not locked.
    if (ZUZA_CheckEncryptedFile_TRV(windowsPath.c_str(), &selfDecrypting) == 0) {
        return inspection;
    }
    if (selfDecrypting != 0) {
        inspection.kind = EncryptedKind::kSelfDecryptingResource;
    } else if (ZUZA_CheckSelfExtractEncryptedFile(windowsPath.c_str()) != 0) {
        inspection.kind = EncryptedKind::kSelfDecryptingAppended;
    } else {
        inspection.kind = EncryptedKind::kEncryptedFile;
    }
    inspection.locked = ZUZA_CheckLockedFileW(windowsPath.c_str()) == 1;
    return inspection;
}

void RequireExistingFile(const std::filesystem::path& path) {
    std::error_code error;
    // Not-found is tested before error because status reports a missing path through error as
    // well, and that case gets its own sentence.
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw FileProblem("no such file");
    }
    if (error) throw std::filesystem::filesystem_error("", path, error);
    if (status.type() == std::filesystem::file_type::directory) {
        throw FileProblem("is a folder, not a file");
    }
}

}  // namespace tarvos::cli
