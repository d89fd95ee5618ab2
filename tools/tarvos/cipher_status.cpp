/*
 * Turns CipherCore status values into sentences for the user by a linear search of a fixed table,
 * with a numbered generic sentence for values not in it. IsWrongPassword groups the statuses that
 * mean the password does not open the file, and ThrowIfFailed raises a CipherCoreError for any
 * status other than ZUZA_OK. CipherCoreError uses StatusSentence for its message and keeps the raw
 * status alongside it.
 */
#include "cipher_status.h"

#include <array>
#include <utility>

#include "ciphercore/status.h"

namespace tarvos::cli {
namespace {

// The sentence is a string_view on a literal, so the table can be constexpr and owns no strings.
struct StatusText {
    uint32_t status;
    std::string_view sentence;
};

// One line per status CipherCore reports; the sentence follows "FILE: " in a message.
constexpr std::array kStatusTexts{
    StatusText{ZUZA_OK, "done"},
    StatusText{ZUZA_E_OPEN, "a file could not be opened or created"},
    StatusText{ZUZA_E_READ, "the file does not exist or could not be read"},
    StatusText{ZUZA_E_WRITE, "writing the output file failed"},
    StatusText{ZUZA_E_MEMORY, "not enough memory"},
    StatusText{ZUZA_E_NULL_BLOCK, "internal error: an empty block was handed back to CipherCore"},
    StatusText{ZUZA_E_EXISTS, "the destination file already exists"},
    StatusText{ZUZA_E_PATH_TOO_LONG, "the path is too long"},
    StatusText{ZUZA_E_NO_SPACE, "not enough free space on the destination drive"},
    StatusText{ZUZA_E_FREE_SPACE,
               "the free space on the destination drive could not be determined"},
    StatusText{ZUZA_E_NULL_PASSWORD, "no password was given"},
    StatusText{ZUZA_E_PASSWORD_LENGTH, "the password is too long"},
    StatusText{ZUZA_E_KEY_LENGTH, "the key length is not supported"},
    StatusText{ZUZA_E_DIGEST, "computing a digest failed"},
    StatusText{ZUZA_E_CIPHER_NAME, "the cipher is not available"},
    StatusText{ZUZA_E_TOO_LARGE_FOR_SFX, "the file is too large for a self-decrypting file"},
    StatusText{ZUZA_E_ENCRYPT_STEP, "encryption failed"},
    StatusText{ZUZA_E_DECRYPT_STEP, "decryption failed"},
    StatusText{ZUZA_E_WRONG_KEY, "wrong password"},
    StatusText{ZUZA_E_NO_SHA1, "the file is damaged: its integrity digest is missing"},
    StatusText{ZUZA_E_ENCRYPT, "encryption failed"},
    StatusText{ZUZA_E_DECRYPT, "decryption failed"},
    StatusText{ZUZA_E_STUB, "the self-decrypting program template is missing or not usable"},
    StatusText{ZUZA_E_KIND, "not an encrypted file"},
    StatusText{ZUZA_E_NO_MARKER, "not an encrypted file"},
    StatusText{ZUZA_E_NAME_LENGTH, "the file is damaged: the stored file name has a bad length"},
    StatusText{ZUZA_E_NAME, "the file is damaged: the stored file name is not valid"},
    StatusText{ZUZA_E_KEY_LENGTH_FIELD, "the file is damaged: its key length is not valid"},
    StatusText{ZUZA_E_KEY_CHECK_FIELD, "the file is damaged: its key check is not valid"},
    StatusText{ZUZA_E_WRONG_PASSWORD, "wrong password"},
    StatusText{ZUZA_E_DATA_DIGEST, "the data is damaged: the integrity check failed"},
    StatusText{ZUZA_E_RANDOM, "no random numbers could be generated"},
    StatusText{ZUZA_E_ATTRIBUTES, "the file attributes could not be set"},
    StatusText{ZUZA_E_NULL_INPUT, "internal error: an input was missing"},
    StatusText{ZUZA_E_BLOCK_ENCRYPT, "encrypting a block failed"},
    StatusText{ZUZA_E_BLOCK_DIGEST, "computing a block digest failed"},
    StatusText{ZUZA_E_ALGORITHM, "the algorithm is not supported"},
    StatusText{ZUZA_E_CANCELLED, "cancelled"},
    StatusText{ZUZA_E_ACCESS_DENIED, "access denied"},
    StatusText{ZUZA_E_CHECK_KEY_LENGTH, "the file is damaged: its key length is not valid"},
    StatusText{ZUZA_E_CHECK_UNWRAP, "wrong password"},
    StatusText{ZUZA_E_CHECK_NO_MARKER, "not an encrypted file"},
    StatusText{ZUZA_E_CHECK_KEY_CHECK, "wrong password"},
    StatusText{ZUZA_E_CHECK_NAME, "the file is damaged: the stored file name is not valid"},
    StatusText{ZUZA_E_CHECK_DIGEST, "the file is damaged: the integrity check failed"},
};

}  // namespace

// Scans the table in order and copies the first matching sentence; should a status appear twice,
// the earlier row wins.
std::string StatusSentence(uint32_t status) {
    for (const auto& entry : kStatusTexts) {
        if (entry.status == status) {
            return std::string(entry.sentence);
        }
    }
    // A status with no row, say N, gives "CipherCore failed with status N", so the value still
    // reaches the user.
    return "CipherCore failed with status " + std::to_string(status);
}

// These four are exactly the table rows whose sentence is "wrong password"; the other statuses,
// including the damaged-file ones, are not counted as a wrong password.
bool IsWrongPassword(uint32_t status) {
    return status == ZUZA_E_WRONG_PASSWORD || status == ZUZA_E_WRONG_KEY ||
           status == ZUZA_E_CHECK_UNWRAP || status == ZUZA_E_CHECK_KEY_CHECK;
}

// Uses the one-argument constructor, so the message is the bare sentence with no detail.
void ThrowIfFailed(uint32_t status) {
    if (status != ZUZA_OK) {
        throw CipherCoreError(status);
    }
}

}  // namespace tarvos::cli
