#pragma once
// CryptFlow: the file-encryption engine that FileCrypt hosts. One CCryptionImpl object runs one
// command line: it reads the selection (a list file, or one encrypted file), asks for a new
// password for an encryption, converts the files through CipherCore and reports progress and the
// result of every file.
//
// ABI: an in-process C++ class of CryptFlow.dll, for programs built with the same compiler and
// standard library as the suite. The layout of its first three members is fixed (m_status first,
// then m_flags and m_failed); everything else lives behind m_impl. No member function throws:
// failures come back as return values and in m_status. Texts are UTF-16; paths are Windows paths
// (or absolute host paths) as the list file gives them. One thread at a time uses an object; the
// progress callback runs on the thread that called DoCryption.

#include <cstdint>
#include <memory>
#include <string>

#define CRYPTFLOW_API __attribute__((visibility("default")))

// m_flags: what the command line asked for, and how to show the results.
inline constexpr uint32_t CRYPTFLOW_FLAG_ENCRYPT = 0x01;         // -e: encrypt a list
inline constexpr uint32_t CRYPTFLOW_FLAG_DECRYPT = 0x02;         // -d: decrypt a list
inline constexpr uint32_t CRYPTFLOW_FLAG_DECRYPT_OPENED = 0x04;  // one file opened by double-click
inline constexpr uint32_t CRYPTFLOW_FLAG_LIST_RESULTS = 0x10;    // list every file's result after

// m_status: why there is nothing (more) to do. 0 while there is work.
inline constexpr int32_t CRYPTFLOW_STATUS_OK = 0;
inline constexpr int32_t CRYPTFLOW_STATUS_BAD_COMMAND_LINE = 1;   // no -e/-d list, no such file
inline constexpr int32_t CRYPTFLOW_STATUS_BAD_LIST = 2;           // the list is unreadable or empty
inline constexpr int32_t CRYPTFLOW_STATUS_EMPTY_FOLDER = 3;       // the selection holds no file
inline constexpr int32_t CRYPTFLOW_STATUS_ALREADY_DECRYPTED = 4;  // nothing encrypted to decrypt
inline constexpr int32_t CRYPTFLOW_STATUS_ALREADY_ENCRYPTED = 5;  // everything already encrypted
inline constexpr int32_t CRYPTFLOW_STATUS_SYSTEM_FILE = 6;        // only system items selected
inline constexpr int32_t CRYPTFLOW_STATUS_NO_KEY_STORE = 7;       // no personal file key for slot 2
inline constexpr int32_t CRYPTFLOW_STATUS_ABANDONED = 8;          // DoFailOperation was called

// Result kinds of GetTypeFileCount/GetTypeFileByIndex.
inline constexpr int32_t CRYPTFLOW_RESULT_UNTOUCHED = 0;  // skipped, refused or not reached
inline constexpr int32_t CRYPTFLOW_RESULT_ENCRYPTED = 2;
inline constexpr int32_t CRYPTFLOW_RESULT_DECRYPTED = 3;

// Progress: (context, text, percent) -> 1 to cancel, else 0. The text is the path of the file
// being converted; the percent is over the whole run (0 to 100).
using CryptionProgressFn = int32_t (*)(void* context, const char16_t* text, int32_t percent);

struct CryptionInit {
    CryptionProgressFn progress;  // may be null
    void* context;                // handed to progress
    // The program's command line after the program name: -e "<list file>", -d "<list file>" or
    // the path of one encrypted file (quoted or not).
    const char16_t* commandLine;
};

class CRYPTFLOW_API CCryptionImpl {
public:
    int32_t m_status = CRYPTFLOW_STATUS_OK;
    uint32_t m_flags = 0;
    // Non-zero when files failed (GetFailedFileCount).
    int32_t m_failed = 0;

    CCryptionImpl();
    ~CCryptionImpl();
    CCryptionImpl(const CCryptionImpl&) = delete;
    CCryptionImpl& operator=(const CCryptionImpl&) = delete;

    // Reads the command line and the selection. 0 when initialised (m_status then says whether
    // there is work), else the m_status value that stopped it.
    int32_t InitCryptionImpl(const CryptionInit& init);
    // 1 when there is nothing to process (m_status says why), else 0.
    int32_t GetCryptionInfo() const;
    // The selection holds no file at all (status 3).
    bool IsFileEmpty() const;
    // Every item of the selection was refused as a system item (status 6).
    bool AllFileIllegal() const;
    // An encryption can run: the account's personal file key is at hand (else status 7).
    bool HasInitBatchCrypto();
    // Asks for the new password (twice), with a hint, in the engine's own window. 1 when the
    // person cancelled, 0 when the password is set.
    int32_t EncryptPswdWndDoModal();
    // The same without a window: the password the window would hand over. 0 when the suite's
    // password rule accepts it, else the rule's status (3101-3104).
    int32_t SetNewPassword(const char16_t* password, const char16_t* hint);
    // The Windows path of a list file (UTF-16LE, one path a line) of the files to decrypt, for
    // the authentication; false when there are none.
    bool GetAllFilePath2StringEx(std::u16string& text);
    // The password for a decryption: a file password, or the owner's master password.
    void SetInputPwd(const char16_t* password);
    // The progress window; kept for the host, the engine never touches it.
    void setProcessWnd(void* window);
    // Runs the whole operation on the calling thread, once. 0 when every file was converted, 1
    // when some failed or the run was cancelled, 2 when it could not start (no password, nothing
    // to do, abandoned, no personal file key, or run before).
    int32_t DoCryption();
    // Records that the operation was abandoned before it ran (status 8); nothing is touched.
    void DoFailOperation();

    int32_t GetTypeFileCount(int32_t kind) const;
    // The path of a file of that kind, as the selection named it; empty past the end.
    std::u16string GetTypeFileByIndex(int32_t kind, int32_t index) const;
    int32_t GetFailedFileCount() const;
    // The path of a failed file and why it failed (a CipherCore status, or 1702 cancelled).
    std::u16string GetFailedFileByIndex(int32_t index, uint32_t* reason = nullptr) const;
    // The decrypted file of a double-click run; empty before it exists.
    std::u16string GetDBCLKFilePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
