// tarvos check FILE, tarvos hint FILE, tarvos lock FILE

#include <array>

#include "cipher_status.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "commands.h"
#include "console_output.h"
#include "exit_codes.h"
#include "file_batch.h"
#include "file_keys.h"
#include "file_kind.h"
#include "password_source.h"
#include "path_mapping.h"
#include "platform/text.h"

namespace tarvos::cli {
namespace {

namespace fs = std::filesystem;

// CipherCore hands out at most 1036 bytes of hint, without a terminator.
using HintBuffer = std::array<char16_t, 1036 / 2 + 1>;

// The Windows path of an encrypted file, after making sure it is one.
struct EncryptedFile {
    std::u16string path;
    FileInspection inspection;
};

EncryptedFile RequireEncryptedFile(const fs::path& file) {
    RequireExistingFile(file);
    EncryptedFile encrypted{ToCipherCorePath(file), {}};
    encrypted.inspection = InspectFile(encrypted.path);
    if (!encrypted.inspection.encrypted()) throw FileProblem("not an encrypted file");
    return encrypted;
}

// A key check's verdict: true or false, or CipherCoreError for a file it could not read.
bool Matched(uint32_t status, int32_t matched) {
    if (status == ZUZA_OK) return matched != 0;
    if (IsWrongPassword(status)) return false;
    throw CipherCoreError(status);
}

// The password's key is tried on both slots (files made before the second slot held the account's
// personal file key carry the password's key there too); the master password opens the second
// slot through the personal file key.
bool PasswordOpens(const EncryptedFile& file, const SecretPassword& password) {
    const bool resource = file.inspection.payloadInResource();
    const char16_t* path = file.path.c_str();
    int32_t matched = 0;
    {
        const SecretText<char16_t> wide = WidePassword(password);
        const uint32_t status =
            resource ? ZUZA_CheckKeyMatched_NewSelfExtracting(path, wide.data(), &matched)
                     : ZUZA_CheckKeyMatched(path, wide.data(), &matched);
        if (Matched(status, matched)) return true;
    }
    const FileKeys keys = DeriveFileKeys(password);
    if (!keys.masterPassword) return false;
    matched = 0;
    const uint32_t status =
        resource
            ? ZUZA_CheckRandomKeyMatched_NewSelfExtracting(path, keys.secondSlot.data(), &matched)
            : ZUZA_CheckRandomKeyMatched(path, keys.secondSlot.data(), &matched);
    return Matched(status, matched);
}

}  // namespace

int RunCheck(const Invocation& invocation) {
    bool opens = false;
    const int status = ForEachFile(invocation.files, [&](const fs::path& file) {
        const EncryptedFile encrypted = RequireEncryptedFile(file);
        const SecretPassword password =
            ObtainPassword(invocation.passwordFile, PasswordPurpose::kOpen);
        opens = PasswordOpens(encrypted, password);
        PrintResult(file.string() + ": " + encrypted.inspection.Description() +
                    (opens ? "; the password opens it" : "; the password does not open it"));
    });
    return (status == kExitSuccess && !opens) ? kExitFailure : status;
}

int RunHint(const Invocation& invocation) {
    return ForEachFile(invocation.files, [&](const fs::path& file) {
        const EncryptedFile encrypted = RequireEncryptedFile(file);
        HintBuffer hint{};
        ThrowIfFailed(
            encrypted.inspection.payloadInResource()
                ? ZUZA_GetHintFromFile_NewSelfExtracting(encrypted.path.c_str(), hint.data())
                : ZUZA_GetHintFromFile(encrypted.path.c_str(), hint.data()));
        if (hint[0] == 0) {
            PrintMessage(file.string() + ": no hint is stored");
            return;
        }
        PrintResult(platform::WideToUtf8(hint.data()));
    });
}

int RunLock(const Invocation& invocation) {
    return ForEachFile(invocation.files, [&](const fs::path& file) {
        const EncryptedFile encrypted = RequireEncryptedFile(file);
        if (encrypted.inspection.kind != EncryptedKind::kEncryptedFile) {
            throw FileProblem("a self-decrypting file cannot be locked");
        }
        ThrowIfFailed(ZUZA_LockFileW(encrypted.path.c_str()));
        PrintResult(file.string() + ": locked; only its second key opens it now");
    });
}

}  // namespace tarvos::cli
