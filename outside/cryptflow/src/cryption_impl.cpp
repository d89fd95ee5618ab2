// CCryptionImpl: the class boundary. Every member catches what the engine throws.

#include "cryptflow/cryption_impl.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ciphercore/status.h"
#include "conversion.h"
#include "flow_error.h"
#include "hostenv/hostenv.h"
#include "keyvault/file_keys.h"
#include "password_window.h"
#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/known_folders.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "selection.h"

using tarvos::cryptflow::FlowError;

namespace {

namespace fs = std::filesystem;
namespace cf = tarvos::cryptflow;
namespace platform = tarvos::platform;

// One entry per file whose conversion threw a FlowError. The path is the one the selection named,
// and the reason is the error's status, so a file cancelled midway carries 1702.
struct FailedFile {
    std::u16string path;
    uint32_t reason = 0;
};

// The list file handed to the authentication: UTF-16LE, one path a line.
std::string ListFileBytes(const std::vector<cf::SelectedFile>& files) {
    // Each UTF-16 unit goes out low byte first. For example, u"C:" becomes 0x43 0x00 0x3A 0x00. No
    // byte-order mark is written, and every path, the last included, ends with the unit 0x0A 0x00.
    std::string bytes;
    const auto put = [&](char16_t unit) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    };
    for (const cf::SelectedFile& file : files) {
        for (const char16_t unit : file.path)
            put(unit);
        put(u'\n');
    }
    return bytes;
}

}  // namespace

// Holds all the state of one command line. InitCryptionImpl replaces it whole, so selections,
// passwords and results from an earlier call do not survive a re-initialisation.
struct CCryptionImpl::Impl {
    CryptionInit init{};
    cf::Mode mode = cf::Mode::kEncrypt;
    bool initialised = false;
    bool ran = false;
    cf::Selection selection;
    // Set only by EncryptPswdWndDoModal or SetNewPassword. Keys and Run dereference it in encrypt
    // mode, which is why DoCryption refuses to start an encryption while it is empty.
    std::optional<cf::NewPassword> newPassword;
    platform::SecretText<char16_t> inputPassword;
    std::vector<std::u16string> encrypted;
    std::vector<std::u16string> decrypted;
    std::vector<FailedFile> failed;
    std::u16string opened;
    // Set once GetAllFilePath2StringEx has published the list, so that the destructor can remove
    // it.
    std::optional<fs::path> authenticationList;
    void* window = nullptr;

    // Runs both when the object dies and when InitCryptionImpl swaps in a fresh Impl. The result
    // of the delete is ignored.
    ~Impl() {
        if (authenticationList) platform::DeleteFile(*authenticationList);
    }

    // The host's callback; 1 = cancel.
    int32_t Report(const std::u16string& text, int32_t percent) const {
        if (init.progress == nullptr) return 0;
        // Only an exact 1 cancels. Any other value the host returns, such as 2 or -1, means go on.
        return init.progress(init.context, text.c_str(), percent) == 1 ? 1 : 0;
    }

    // The files of a result kind; null for a kind the engine does not have.
    const std::vector<std::u16string>* Results(int32_t kind) const {
        switch (kind) {
            case CRYPTFLOW_RESULT_UNTOUCHED:
                return &selection.untouched;
            case CRYPTFLOW_RESULT_ENCRYPTED:
                return &encrypted;
            case CRYPTFLOW_RESULT_DECRYPTED:
                return &decrypted;
            default:
                return nullptr;
        }
    }

    // An encryption derives keys from the new password and a decryption from the input password. A
    // non-zero MakeFileKeys result becomes FlowError 7, which DoCryption stores in m_status before
    // returning 2.
    tarvos::keyvault::FileKeys Keys() const {
        const std::u16string_view password =
            mode == cf::Mode::kEncrypt ? newPassword->password.view() : inputPassword.view();
        tarvos::keyvault::FileKeys keys;
        if (tarvos::keyvault::MakeFileKeys(password, keys) != 0) {
            throw FlowError(CRYPTFLOW_STATUS_NO_KEY_STORE);
        }
        return keys;
    }

    // Converts every selected file; true when the run was cancelled.
    bool Run(const tarvos::keyvault::FileKeys& keys) {
        std::vector<cf::SelectedFile>& work = selection.work;
        uint64_t total = 0;
        for (const cf::SelectedFile& file : work)
            total += file.size;
        // Raising the total to at least 1 keeps the division below defined when every selected
        // file is empty; overall(0) is then 0.
        total = std::max<uint64_t>(total, 1);
        uint64_t done = 0;
        int32_t lastPercent = -1;
        // Computes the run percent by bytes. For example, with files of 300 and 100 bytes the
        // total is 400, and when the first file reports 50% the result is (0 + 150) * 100 / 400 =
        // 37.
        const auto overall = [&](uint64_t bytes) {
            return int32_t(std::min<uint64_t>(100, bytes * 100 / total));
        };
        for (size_t i = 0; i < work.size(); ++i) {
            const cf::SelectedFile& file = work[i];
            lastPercent = overall(done);
            // A cancel before a file starts records nothing as failed. This file and every later
            // one are listed as untouched.
            if (Report(file.path, lastPercent) == 1) {
                MarkUntouched(i);
                return true;
            }
            // Maps the file's percent, clamped to 0-100, into the run's percent and calls the host
            // only when that value differs from the last one reported. It captures file, done and
            // lastPercent by reference, so it is valid only during this iteration.
            const cf::FileProgress progress = [&](int32_t percent) -> int32_t {
                const int32_t now =
                    overall(done + file.size * uint64_t(std::clamp(percent, 0, 100)) / 100);
                if (now == lastPercent) return 0;
                lastPercent = now;
                return Report(file.path, now);
            };
            // Only a FlowError is handled per file: the file is recorded as failed and the loop
            // moves on. Any other exception leaves Run, and DoCryption then returns 2.
            try {
                if (mode == cf::Mode::kEncrypt) {
                    cf::EncryptInPlace(file, keys, newPassword->hint, progress);
                    encrypted.push_back(file.path);
                } else {
                    const std::u16string output = cf::DecryptInPlace(file, keys, progress);
                    decrypted.push_back(file.path);
                    // The decrypted list keeps the selected path, while opened keeps the output
                    // path, which is what GetDBCLKFilePath hands out.
                    if (mode == cf::Mode::kDecryptOpened) opened = output;
                }
            } catch (const FlowError& error) {
                failed.push_back({file.path, error.status()});
                // The cancelled file itself counts as failed with 1702. Only the files after it
                // are added to untouched.
                if (error.status() == ZUZA_E_CANCELLED) {
                    MarkUntouched(i + 1);
                    return true;
                }
            }
            // A failed file still advances done, so the percent for the next file starts past it.
            done += file.size;
        }
        // The final 100 has empty text and is sent only when the loop finished without a cancel.
        Report(std::u16string(), 100);
        return false;
    }

    // Appends to untouched, which may already hold the items the selection set aside.
    void MarkUntouched(size_t from) {
        for (size_t i = from; i < selection.work.size(); ++i)
            selection.untouched.push_back(selection.work[i].path);
    }
};

CCryptionImpl::CCryptionImpl() : m_impl(std::make_unique<Impl>()) {}
CCryptionImpl::~CCryptionImpl() = default;

int32_t CCryptionImpl::InitCryptionImpl(const CryptionInit& init) {
    try {
        // Starting from a fresh Impl drops every earlier selection, password and result. The old
        // Impl's destructor deletes any authentication list.
        m_impl = std::make_unique<Impl>();
        m_impl->init = init;
        m_status = CRYPTFLOW_STATUS_OK;
        m_flags = 0;
        m_failed = 0;
        if (init.commandLine == nullptr) throw FlowError(CRYPTFLOW_STATUS_BAD_COMMAND_LINE);
        const cf::CommandLine commandLine = cf::ParseCommandLine(init.commandLine);
        m_impl->mode = commandLine.mode;
        switch (commandLine.mode) {
            case cf::Mode::kEncrypt:
                m_flags = CRYPTFLOW_FLAG_ENCRYPT;
                break;
            case cf::Mode::kDecryptList:
                m_flags = CRYPTFLOW_FLAG_DECRYPT;
                break;
            case cf::Mode::kDecryptOpened:
                m_flags = CRYPTFLOW_FLAG_DECRYPT_OPENED;
                break;
        }
        // A non-zero selection status is still a successful initialisation: the call returns 0,
        // and m_status tells the caller why there is no work.
        m_impl->selection = cf::Select(commandLine);
        m_status = m_impl->selection.status;
        // The results are listed afterwards only when there is work and the selection already set
        // some items aside.
        if (m_status == CRYPTFLOW_STATUS_OK && !m_impl->selection.untouched.empty()) {
            m_flags |= CRYPTFLOW_FLAG_LIST_RESULTS;
        }
        m_impl->initialised = true;
        return 0;
    } catch (const FlowError& error) {
        m_status = int32_t(error.status());
    } catch (...) {
        // Any exception other than a FlowError reports status 1.
        m_status = CRYPTFLOW_STATUS_BAD_COMMAND_LINE;
    }
    return m_status;
}

int32_t CCryptionImpl::GetCryptionInfo() const {
    // Returns 1 both before a successful initialisation and when the selection left nothing to
    // convert.
    return m_impl->initialised && !m_impl->selection.work.empty() ? 0 : 1;
}

bool CCryptionImpl::IsFileEmpty() const {
    return m_status == CRYPTFLOW_STATUS_EMPTY_FOLDER;
}

bool CCryptionImpl::AllFileIllegal() const {
    return m_status == CRYPTFLOW_STATUS_SYSTEM_FILE;
}

bool CCryptionImpl::HasInitBatchCrypto() {
    platform::SecretBytes key;
    // The key is fetched only to prove it exists and is dropped at once. A success leaves m_status
    // unchanged.
    if (tarvos::keyvault::PersonalFileKey(key) == 0) return true;
    m_status = CRYPTFLOW_STATUS_NO_KEY_STORE;
    return false;
}

int32_t CCryptionImpl::EncryptPswdWndDoModal() {
    try {
        cf::NewPassword typed;
        // A cancel leaves any password set earlier in place.
        if (!cf::AskNewPassword(typed)) return 1;
        m_impl->newPassword = std::move(typed);
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t CCryptionImpl::SetNewPassword(const char16_t* password, const char16_t* hint) {
    try {
        // A null password is checked as empty text; the rule's result is returned and nothing is
        // stored.
        if (password == nullptr) return HT_ValidatePasswordW(u"");
        const int32_t rule = HT_ValidatePasswordW(password);
        if (rule != 0) return rule;
        cf::NewPassword accepted;
        accepted.password = platform::SecretText<char16_t>(
            std::u16string_view(password, platform::WideLength(password)));
        if (hint != nullptr) {
            // The hint is cut to kMaxHintChars units. With no hint it stays empty, and
            // EncryptInPlace then passes null to CipherCore.
            accepted.hint.assign(hint, std::min(platform::WideLength(hint), cf::kMaxHintChars));
        }
        m_impl->newPassword = std::move(accepted);
        return 0;
    } catch (...) {
        // -1 marks a failure outside the password rule, as opposed to the rule's statuses
        // 3101-3104.
        return -1;
    }
}

bool CCryptionImpl::GetAllFilePath2StringEx(std::u16string& text) {
    try {
        // The list names the files still to convert, in the order Run will take them.
        if (m_impl->selection.work.empty()) return false;
        const platform::Account me = platform::CurrentAccount();
        // The folder and file name are fixed, so the list is deleted first in case an earlier run
        // left one behind.
        const fs::path folder = platform::ToHostPath(platform::TempFolder(me)) / "RZT";
        fs::create_directories(folder);
        // One engine runs per account at a time (FileCrypt's single-instance marker).
        const fs::path list = folder / "CryptFlowList.txt";
        platform::DeleteFile(list);
        {
            // The list appears under its name only through Publish. Any exception before that
            // makes the call return false and leaves authenticationList unset.
            platform::StagedFile staged(list);
            const std::string bytes = ListFileBytes(m_impl->selection.work);
            staged.file().Write(std::as_bytes(std::span(bytes.data(), bytes.size())));
            staged.Publish();
        }
        m_impl->authenticationList = list;
        text = platform::ToWindowsPath(list);
        return true;
    } catch (...) {
        return false;
    }
}

void CCryptionImpl::SetInputPwd(const char16_t* password) {
    // A null password leaves the earlier one in place.
    if (password == nullptr) return;
    try {
        m_impl->inputPassword = platform::SecretText<char16_t>(
            std::u16string_view(password, platform::WideLength(password)));
    } catch (...) {
        // A copy that failed leaves an empty password, which DoCryption refuses with 2.
        m_impl->inputPassword = platform::SecretText<char16_t>();
    }
}

void CCryptionImpl::setProcessWnd(void* window) {
    m_impl->window = window;
}

int32_t CCryptionImpl::DoCryption() {
    Impl& impl = *m_impl;
    // One run per selection: a second would find the files converted already.
    if (!impl.initialised || impl.ran || impl.selection.work.empty() ||
        m_status == CRYPTFLOW_STATUS_ABANDONED) {
        return 2;
    }
    // An encryption needs a new password that has been set. A decryption needs a non-empty input
    // password.
    if (impl.mode == cf::Mode::kEncrypt ? !impl.newPassword : impl.inputPassword.view().empty()) {
        return 2;
    }
    // The run is marked before the keys are made, so a failure in Keys uses up the single run as
    // well.
    impl.ran = true;
    try {
        const tarvos::keyvault::FileKeys keys = impl.Keys();
        const bool cancelled = impl.Run(keys);
        m_failed = int32_t(impl.failed.size());
        return cancelled || m_failed != 0 ? 1 : 0;
    } catch (const FlowError& error) {
        // Only errors outside the per-file handling reach here, such as status 7 from Keys. Any
        // other exception leaves m_status as it was.
        m_status = int32_t(error.status());
    } catch (...) {
    }
    // Counts the files that failed before the exception ended the run.
    m_failed = int32_t(impl.failed.size());
    return 2;
}

void CCryptionImpl::DoFailOperation() {
    m_status = CRYPTFLOW_STATUS_ABANDONED;
}

int32_t CCryptionImpl::GetTypeFileCount(int32_t kind) const {
    // An unknown kind counts 0; kind 1, for example, has no list.
    const std::vector<std::u16string>* files = m_impl->Results(kind);
    return files != nullptr ? int32_t(files->size()) : 0;
}

std::u16string CCryptionImpl::GetTypeFileByIndex(int32_t kind, int32_t index) const {
    try {
        const std::vector<std::u16string>* files = m_impl->Results(kind);
        if (files == nullptr || index < 0 || size_t(index) >= files->size()) return {};
        return (*files)[size_t(index)];
    } catch (...) {
        return {};
    }
}

int32_t CCryptionImpl::GetFailedFileCount() const {
    return int32_t(m_impl->failed.size());
}

std::u16string CCryptionImpl::GetFailedFileByIndex(int32_t index, uint32_t* reason) const {
    try {
        const std::vector<FailedFile>& failed = m_impl->failed;
        if (index < 0 || size_t(index) >= failed.size()) return {};
        // The reason is written only for an index in range.
        if (reason != nullptr) *reason = failed[size_t(index)].reason;
        return failed[size_t(index)].path;
    } catch (...) {
        return {};
    }
}

std::u16string CCryptionImpl::GetDBCLKFilePath() const {
    try {
        // Stays empty unless a double-click decryption succeeded.
        return m_impl->opened;
    } catch (...) {
        return {};
    }
}
