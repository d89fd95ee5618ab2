/*
 * Runs one encryption or decryption with its windows. RunFileCrypt sets up the UI application and
 * loads the layout and language files. It then takes the program marker, checks install and
 * readiness, takes the operation marker and hands the command line to Operation. Operation::Run
 * initialises the engine with the progress window's callback and decides whether there is work. It
 * then runs Encrypt or Decrypt by the engine's flags; each ends in RunEngine, which runs
 * DoCryption on the progress window's worker thread. ShowOutcome then shows the result list or a
 * status text, or opens the decrypted file.
 */
#include "file_crypt.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "authgate/auth_gate.h"
#include "cryptflow/cryption_impl.h"
#include "platform/com/bstr.h"
#include "platform/com/initialize.h"
#include "platform/file.h"
#include "platform/instance_marker.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/exception_utility.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "progress_window.h"
#include "result_list.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/open_with.h"
#include "uiframe/xapp.h"

namespace tarvos::filecrypt {
namespace {

namespace com = platform::com;
namespace fs = std::filesystem;

// Shown when the product's own windows cannot be loaded, so it cannot come from them.
constexpr const char16_t* kBrokenInstallation = uiframe::kBrokenInstallationText;

// What the operation came to.
enum class Result { kDone = 0, kNotDone = 1, kAbandoned = 2 };

// The run state: what the operation got to.
enum class State { kInitialised = 1, kDecrypted = 4, kEncrypted = 3, kWork = 6 };

// The XApp instance lives for the whole of RunFileCrypt, so it is deleted on every early return
// too.
class UiApplication {
public:
    UiApplication() { XApp::InitInstance(); }
    ~UiApplication() { XApp::DeleteInstance(); }
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;
};

class ComApartment {
public:
    // initialised_ is set when this call initialised COM or COM was already initialised here, and
    // only then does the destructor uninitialise.
    ComApartment()
        : initialised_(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED) == com::S_OK ||
                       com::IsComInitialized()) {}
    ~ComApartment() {
        if (initialised_) com::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

std::u16string ProductName() {
    return ProductUtility::GetName(0, false);
}

void Tell(const std::u16string& text, uint32_t icon = MB_ICONWARNING) {
    // An empty text shows nothing, which keeps the statuses StatusText does not know silent.
    if (!text.empty()) MessageBoxW(0, text.c_str(), ProductName().c_str(), MB_OK | icon);
}

// "Another instance is running", unless the holder of the quiet marker asks for silence.
void TellOtherInstance() {
    if (platform::IsMarkerHeld(SingletonUtility::MarkerName(kQuietMarker, true))) return;
    Tell(CAgent::LangText(u"OtherInstanceRunning"));
}

// The engine's reason for having nothing to do, as the person reads it.
std::u16string StatusText(int32_t status) {
    switch (status) {
        case CRYPTFLOW_STATUS_EMPTY_FOLDER:
            return CAgent::LangText(u"empty_folder");
        case CRYPTFLOW_STATUS_ALREADY_DECRYPTED:
            return CAgent::LangText(u"files_already_decrypted");
        case CRYPTFLOW_STATUS_ALREADY_ENCRYPTED:
            return CAgent::LangText(u"files_already_encrypted");
        case CRYPTFLOW_STATUS_SYSTEM_FILE:
            return CAgent::LangText(u"CRYPTMSG_SYSFILE");
        default:
            return {};
    }
}

// The decrypted file of a double-click, opened with its own application, or with the one the
// person picks when there is none (or the file has no extension to choose by).
void OpenDecrypted(const std::u16string& windowsPath) {
    fs::path file;
    try {
        // A path that cannot be mapped to the host opens nothing.
        file = platform::ToHostPath(windowsPath);
    } catch (const platform::SystemError&) {
        return;
    }
    if (const auto attributes = platform::GetFileAttributes(file);
        attributes && (*attributes & platform::kAttrHidden) != 0) {
        // Only the hidden bit is cleared and every other attribute is kept.
        platform::SetFileAttributes(file, *attributes & ~uint32_t(platform::kAttrHidden));
    }
    // Without an extension the picker gets the file itself. Otherwise a shortcut is resolved to
    // its target first, and the picker is offered only when the target has no associated program.
    if (platform::SplitPath(windowsPath).extension.empty()) {
        uiframe::OpenWithChosenProgram(file);
        return;
    }
    const fs::path target = platform::ShortcutTarget(file);
    if (platform::OpenDocument(target) == platform::DocumentOpening::kNoAssociation) {
        uiframe::OpenWithChosenProgram(target);
    }
}

class Operation {
public:
    // icon_ is declared before progress_, so it is already set when progress_ is built from it.
    explicit Operation(const std::u16string& commandLine)
        : commandLine_(commandLine),
          icon_(ProductUtility::GetPath(8, u"Application.ico")),
          progress_(ProductName(), icon_) {}

    void Run() {
        // The static callback gets progress_ as its context, which is how OnProgress finds this
        // window.
        const CryptionInit init{&ProgressWindow::OnProgress, &progress_, commandLine_.c_str()};
        // A failed initialisation shows nothing at all.
        if (engine_.InitCryptionImpl(init) != 0) return;
        State state = State::kInitialised;
        // Work exists only when GetCryptionInfo is not 1, the list is not empty and not every file
        // is illegal. Otherwise the state stays kInitialised, which ShowOutcome turns into a
        // status text.
        if (engine_.GetCryptionInfo() != 1 && !engine_.IsFileEmpty()) {
            state = engine_.AllFileIllegal() ? State::kInitialised : State::kWork;
        }
        Result result = Result::kNotDone;
        const uint32_t flags = engine_.m_flags;
        // The encrypt flag is checked first, so encryption wins when both flags are set.
        if (state == State::kWork && (flags & CRYPTFLOW_FLAG_ENCRYPT) != 0) {
            result = Encrypt();
            if (result == Result::kDone) state = State::kEncrypted;
        } else if (state == State::kWork &&
                   (flags & (CRYPTFLOW_FLAG_DECRYPT | CRYPTFLOW_FLAG_DECRYPT_OPENED)) != 0) {
            result = Decrypt();
            if (result == Result::kDone) state = State::kDecrypted;
        }
        ShowOutcome(result, state);
    }

private:
    Result Encrypt() {
        if (!engine_.HasInitBatchCrypto()) return Result::kNotDone;
        // An answer of 1 from the password window records the failure and abandons, which
        // ShowOutcome keeps silent.
        if (engine_.EncryptPswdWndDoModal() == 1) {
            engine_.DoFailOperation();
            return Result::kAbandoned;
        }
        return RunEngine();
    }

    Result Decrypt() {
        std::u16string files;
        // Every file path goes to AuthGate as one string.
        if (!engine_.GetAllFilePath2StringEx(files)) return Result::kNotDone;
        if (!Authenticate(files)) {
            engine_.DoFailOperation();
            return Result::kAbandoned;
        }
        return RunEngine();
    }

    // The person's file password or master password through AuthGate; false when the
    // authentication failed or was cancelled.
    bool Authenticate(const std::u16string& files) {
        // The apartment lasts only as long as this authentication.
        ComApartment apartment;
        std::unique_ptr<IAuthGate> gate;
        if (authgate::CreateAuthGate(gate) != com::S_OK || !gate) return false;
        const com::Bstr file(files);
        com::BSTR password = nullptr;
        int32_t type = 0;
        // outcome starts as refused, so a call that never sets it counts as failed.
        int32_t outcome = authgate::kAuthRefused;
        int32_t endCode = 0;
        const com::HRESULT called =
            gate->ASF_AuthenticationEx2(0, &type, &password, file.get(), &outcome, &endCode, -1);
        // Attaching makes the returned string freed on every path below, after it has been wiped.
        const com::Bstr owned = com::Bstr::Attach(password);
        if (called != com::S_OK || outcome != authgate::kAuthOk) {
            platform::WipeMemory(owned.get(), owned.length() * sizeof(char16_t));
            return false;
        }
        // An empty password is not handed to the engine, yet authentication still counts as
        // passed.
        if (!owned.view().empty()) engine_.SetInputPwd(owned.get());
        // The engine keeps its own copy; this one goes before its memory is given back.
        platform::WipeMemory(owned.get(), owned.length() * sizeof(char16_t));
        return true;
    }

    Result RunEngine() {
        // Run answers 1 when the window failed, the person cancelled or DoCryption answered
        // nonzero, and each of these becomes kNotDone.
        const int result = progress_.Run([this] {
            engine_.setProcessWnd(&progress_);
            return engine_.DoCryption();
        });
        return result == 0 ? Result::kDone : Result::kNotDone;
    }

    void ShowOutcome(Result result, State state) {
        const uint32_t flags = engine_.m_flags;
        // A person who cancelled before anything ran is told nothing.
        if (result == Result::kAbandoned) return;
        // A run has failed when the engine's own failure mark is set or any file failed.
        const bool failed = engine_.m_failed != 0 || engine_.GetFailedFileCount() > 0;
        // After a cancel the person sees which files were converted and which were not.
        if ((flags & CRYPTFLOW_FLAG_LIST_RESULTS) != 0 || failed || progress_.CancelRequested()) {
            ShowResults(state);
        } else if (result == Result::kNotDone && state == State::kInitialised) {
            Tell(StatusText(engine_.m_status));
        } else if (result == Result::kDone && (flags & CRYPTFLOW_FLAG_DECRYPT_OPENED) != 0) {
            OpenDecrypted(engine_.GetDBCLKFilePath());
        }
    }

    void ShowResults(State state) {
        // An encryption that failed or was cancelled still counts as after encryption, through its
        // flag.
        const bool afterEncryption =
            state == State::kEncrypted || (engine_.m_flags & CRYPTFLOW_FLAG_ENCRYPT) != 0;
        ResultListWindow window(afterEncryption,
                                ResultRows(engine_, afterEncryption, progress_.CancelRequested()),
                                icon_);
        window.Run(ProductName());
    }

    std::u16string commandLine_;
    std::u16string icon_;
    CCryptionImpl engine_;
    ProgressWindow progress_;
};

}  // namespace

int RunFileCrypt(const std::u16string& commandLine) {
    // The exception filter is registered before anything else runs.
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    UiApplication application;
    const std::u16string layout = ProductUtility::GetPath(5, u"FrameLayout.XML");
    const std::u16string language =
        ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang());
    // The broken-installation text is built in because the language file may be what failed to
    // load.
    if (layout.empty() || language.empty() || !CFrameMgr::LoadFile(layout, language)) {
        Tell(kBrokenInstallation, MB_ICONERROR);
        return 0;
    }
    // The program marker is held until RunFileCrypt returns.
    const SingletonUtility program(kProgramMarker, true);
    if (program.IsExist()) {
        TellOtherInstance();
        return 0;
    }
    // An install still waiting for its restart gets the unknown-error text and no operation.
    if (!ProductUtility::IsReBootAfterInstall(false)) {
        Tell(CAgent::LangText(u"UnknownError"));
        return 0;
    }
    // A nonzero readiness answer ends the run with no message from here.
    if (ProductUtility::IsReady(true) != 0) return 0;

    // Held for the whole operation; the master password window holds it too.
    const SingletonUtility operation(kOperationMarker, true);
    if (operation.IsExist()) {
        TellOtherInstance();
        return 0;
    }
    // The operation runs while both markers are held. The exit code stays 0 whatever it came to.
    Operation(commandLine).Run();
    return 0;
}

}  // namespace tarvos::filecrypt
