/*
 * Implements the control a container makes by class. Invoke checks the member number and argument
 * count, then Call hands the work to helpers that start DriveProxy.exe, FileCrypt.exe or
 * MgrConsole.exe from the product folder and answer 1, 0 or a negative code. Unless the user is a
 * guest, Initilize loads DriveMgr.dll through StatusReader and starts the site's poll timer. With
 * a site, it also registers a GadgetDropTarget. OnTimer then reads the status and fires the
 * state-changed event when it differs. The drop target keeps the last drop's names and calls back
 * into the control, which turns each drag step into an event for the advised sinks. Close, run on
 * a new site and in the destructor, stops the timer, revokes the drop registration and detaches
 * the target.
 */
#include "gadget_control.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "produtil/win_privilege_utility.h"
#include "uiframe/message_box.h"

namespace tarvos::deskgadget {
namespace {

// Counts controls constructed and not yet destroyed; DllCanUnloadNow refuses to unload while it is
// above zero.
std::atomic<uint32_t> liveControls{0};

// GetCofferStatus answers mapped onto state_: 2 gives 0 (open) and 1 gives 1 (closed); any other
// answer leaves state_ as it was.
constexpr int32_t kCofferOpenStatus = 2;
constexpr int32_t kCofferClosedStatus = 1;
// The code shown to a guest: ShowError(11, 0) gives a box reading "APErrCode:11, APIErrCode:0".
constexpr int32_t kGuestErrorCode = 11;
// The longest temporary folder accepted, counted with its trailing backslash.
constexpr size_t kMaxTempFolder = 260;

// The name-to-number table for GetIDOfName; the numbers must stay inside kOpenPSD..kIsGuestUser,
// since Invoke refuses anything outside that range.
constexpr com::DispatchMember kMembers[] = {
    {kOpenPSD, u"OpenPSD"},
    {kClosePSD, u"ClosePSD"},
    {kMoveFilesToPSD, u"MoveFilesToPSD"},
    {kEncrypt, u"Encrypt"},
    {kDecrypt, u"Decrypt"},
    {kGetPSDState, u"GetPSDState"},
    {kGetPSDUsedSpace, u"GetPSDUsedSpace"},
    {kOpenPSDExplore, u"OpenPSDExplore"},
    {kShowErrMsg, u"ShowErrMsg"},
    {kOpenMGCsl, u"OpenMGCsl"},
    {kInitilize, u"Initilize"},
    {kTrackUIClick, u"TrackUIClick"},
    {kTrackUIClick2, u"TrackUIClick2"},
    {kIsGuestUser, u"IsGuestUser"},
};

// The exact argument count Invoke demands; every other member takes none, so passing any argument
// to one of them gives DISP_E_BADPARAMCOUNT.
size_t ArgumentCount(com::DISPID id) {
    switch (id) {
        case kShowErrMsg:
        case kTrackUIClick:
            return 2;
        case kTrackUIClick2:
            return 1;
        default:
            return 0;
    }
}

bool IsGuest() {
    return WinPrivilegeUtility::IsGuestsGroup();
}

// The user's temporary folder with a backslash; nothing when it cannot be told or is longer
// than a Windows path may be.
std::optional<std::u16string> TempFolder() {
    // Any throw from the account or folder lookup counts as no folder. Example: "C:\Temp" becomes
    // "C:\Temp\" (8 characters) and is accepted, while a 260-character folder without a backslash
    // grows to 261 and is refused.
    try {
        std::u16string folder = platform::TempFolder(platform::CurrentAccount());
        if (folder.empty()) return std::nullopt;
        if (folder.back() != u'\\') folder += u'\\';
        if (folder.size() > kMaxTempFolder) return std::nullopt;
        return folder;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Writes the list file into the temporary folder; its Windows path, or nothing.
std::optional<std::u16string> WriteList(std::u16string_view name,
                                        std::span<const std::u16string> files) {
    const auto folder = TempFolder();
    if (!folder) return std::nullopt;
    // The list always goes to the same name in that folder, so each call overwrites the list
    // written before it.
    const std::u16string path = *folder + std::u16string(name);
    try {
        // Each file name becomes one UTF-16 line, written through the host form of the path; the
        // Windows form is what is returned for the command line.
        platform::WriteUtf16LineFile(platform::ToHostPath(path), files);
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

uint32_t LiveControls() {
    return liveControls;
}

// --- StatusReader ---------------------------------------------------------------------------

StatusReader::StatusReader() {
    // The address of this static local picks the module holding this code, so DriveMgr.dll is
    // looked for beside this library; any missing piece leaves getCofferStatus_ null and Query
    // answers nothing.
    static const int anchor = 0;
    const auto folder = platform::ModuleFolder(&anchor);
    if (!folder) return;
    driveMgr_ = platform::Module::Load(*folder / "DriveMgr.dll");
    if (!driveMgr_) return;
    getCofferStatus_ = driveMgr_.EntryAs<int32_t()>("GetCofferStatus");
    cofferProperties_ = driveMgr_.Entry("CofferProperties");
}

std::optional<int32_t> StatusReader::Query() const {
    if (getCofferStatus_ == nullptr) return std::nullopt;
    return getCofferStatus_();
}

// --- GadgetDropTarget -----------------------------------------------------------------------

com::HRESULT GadgetDropTarget::DragEnter(platform::IDataObject* data, uint32_t keyState, int32_t x,
                                         int32_t y, uint32_t* effect) {
    // Records whether the data offers file names as an HGLOBAL drop list; without them, or without
    // an owner, the effect stays none and the control hears nothing of the enter.
    if (effect == nullptr) return com::E_POINTER;
    entered_ = true;
    platform::StgMedium medium;
    offersFiles_ = data != nullptr && com::Succeeded(data->GetData(
                                          {platform::CF_HDROP, platform::TYMED_HGLOBAL}, medium));
    *effect = platform::DROPEFFECT_NONE;
    if (!offersFiles_ || owner_ == nullptr) return com::S_OK;
    keyState_ = keyState;
    owner_->OnDragEnter(keyState_, x, y);
    *effect = platform::DROPEFFECT_COPY;
    return com::S_OK;
}

// The owner hears each move even when the drag brings no file names; only the effect depends on
// the enter having seen files.
com::HRESULT GadgetDropTarget::DragOver(uint32_t keyState, int32_t x, int32_t y, uint32_t* effect) {
    if (effect == nullptr) return com::E_POINTER;
    *effect = platform::DROPEFFECT_NONE;
    if (owner_ == nullptr) return com::S_OK;
    keyState_ = keyState;
    owner_->OnDragOver(keyState_, x, y);
    // Copy is offered only to a drag that brings file names: nothing else can be dropped here.
    if (entered_ && offersFiles_) *effect = platform::DROPEFFECT_COPY;
    return com::S_OK;
}

// Only a drag that entered is reported as leaving, so a second call, as the one from Drop, does
// nothing.
com::HRESULT GadgetDropTarget::DragLeave() {
    if (!entered_) return com::S_OK;
    entered_ = false;
    offersFiles_ = false;
    if (owner_ != nullptr) owner_->OnDragLeave();
    return com::S_OK;
}

com::HRESULT GadgetDropTarget::Drop(platform::IDataObject* data, uint32_t, int32_t x, int32_t y,
                                    uint32_t* effect) {
    if (effect != nullptr) *effect = platform::DROPEFFECT_NONE;
    // The owner sees a leave event before the drop event, and the previous list is cleared even
    // when this drop brings nothing usable.
    DragLeave();
    files_.clear();
    if (owner_ == nullptr || data == nullptr) return com::S_OK;
    platform::StgMedium medium;
    if (com::Failed(data->GetData({platform::CF_HDROP, platform::TYMED_HGLOBAL}, medium)))
        return com::S_OK;
    auto names = platform::DragQueryFiles(medium.global);
    if (!names || names->empty()) return com::S_OK;
    files_ = std::move(*names);
    for (std::u16string& name : files_) {
        // A longer name is cut to kMaxDroppedPath characters; for example, a 300-character path
        // keeps its first 260.
        if (name.size() > kMaxDroppedPath) name.resize(kMaxDroppedPath);
    }
    if (effect != nullptr) *effect = platform::DROPEFFECT_COPY;
    owner_->OnDrop(x, y);
    return com::S_OK;
}

// --- GadgetControl --------------------------------------------------------------------------

GadgetControl::GadgetControl() {
    ++liveControls;
}

GadgetControl::~GadgetControl() {
    Close();
    --liveControls;
}

// Every accepted interface hands back a pointer to this same object with one more reference, and
// IUnknown is answered with the dispatch interface.
com::HRESULT GadgetControl::QueryInterface(const com::Guid& iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == kDispatchIid) {
        *object = static_cast<com::IDispatch*>(this);
    } else if (iid == com::IID_IConnectionPointContainer) {
        *object = static_cast<com::IConnectionPointContainer*>(this);
    } else if (iid == com::IID_IControl) {
        *object = static_cast<com::IControl*>(this);
    } else {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

// The count starts at 1; the last Release deletes the object, whose destructor runs Close.
uint32_t GadgetControl::Release() {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

com::HRESULT GadgetControl::GetIDOfName(std::u16string_view name, com::DISPID* id) {
    return com::FindDispatchMember(kMembers, name, id);
}

com::HRESULT GadgetControl::Invoke(com::DISPID id, std::span<const com::Value> arguments,
                                   com::Value* result) {
    // Unknown numbers and wrong argument counts are refused before any work; bad_alloc,
    // invalid_argument and other standard exceptions from Call become error codes instead of
    // leaving Invoke.
    if (id < kOpenPSD || id > kIsGuestUser) return com::DISP_E_MEMBERNOTFOUND;
    if (arguments.size() != ArgumentCount(id)) return com::DISP_E_BADPARAMCOUNT;
    try {
        const int32_t answer = Call(id, arguments);
        // The two tracking members give no result even when the caller asks for one.
        if (result != nullptr && id != kTrackUIClick && id != kTrackUIClick2)
            *result = com::Value::Int32(answer);
        return com::S_OK;
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (const std::invalid_argument&) {
        return com::DISP_E_TYPEMISMATCH;
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

int32_t GadgetControl::Call(com::DISPID id, std::span<const com::Value> arguments) {
    switch (id) {
        case kOpenPSD:
            return StartDriveCommand(u" -o");
        case kClosePSD:
            return StartDriveCommand(u" -f");
        case kMoveFilesToPSD:
            return MoveFilesToCoffer();
        case kEncrypt:
            return CryptFiles(u" -e ");
        case kDecrypt:
            return CryptFiles(u" -d ");
        case kGetPSDState:
            return state_ == 0 ? -1 : 0;
        case kGetPSDUsedSpace:
            return 0;
        case kOpenPSDExplore:
            // Explorer opens only after Initilize has made a reader; before that the answer is -1.
            if (!reader_) return -1;
            return ProductFolder() && Start(*ProductFolder() + u"DriveProxy.exe", u" -l") ? 1 : 0;
        case kShowErrMsg: {
            // Both arguments must convert to integers, or the call answers DISP_E_TYPEMISMATCH;
            // each is then cut to 16 bits, so 65537 shows as 1.
            int64_t code = 0, detail = 0;
            if (!com::ArgumentAsInteger(arguments, 0, code) ||
                !com::ArgumentAsInteger(arguments, 1, detail)) {
                throw std::invalid_argument("ShowErrMsg takes two integers");
            }
            ShowError(int16_t(code), int16_t(detail));
            return 1;
        }
        case kOpenMGCsl: {
            const auto product = ProductFolder();
            return product && Start(*product + u"MgrConsole.exe", u"") ? 1 : 0;
        }
        case kInitilize:
            return Initilize();
        case kIsGuestUser:
            return IsGuest() ? 1 : 0;
        default:  // kTrackUIClick, kTrackUIClick2
            return 0;
    }
}

// A guest gets the error box and 0, with no process started; otherwise the command needs
// Initilize's reader and the product folder, and 1 only means DriveProxy was launched.
int32_t GadgetControl::StartDriveCommand(std::u16string_view parameters) {
    if (IsGuest()) {
        ShowError(kGuestErrorCode, 0);
        return 0;
    }
    if (!reader_) return 0;
    const auto product = ProductFolder();
    return product && Start(*product + u"DriveProxy.exe", parameters) ? 1 : 0;
}

// Answers -1 with no dropped files, 0 before Initilize, -2 without a product folder or when
// DriveProxy cannot be launched, and 1 once it is launched with " -c " and the list path.
int32_t GadgetControl::MoveFilesToCoffer() {
    const auto files = DroppedFiles();
    if (files.empty()) return -1;
    if (!reader_) return 0;
    const auto product = ProductFolder();
    if (!product) return -2;  // DriveProxy cannot be found without it
    // The path goes on as it is even when the list could not be written: DriveProxy reports the
    // missing list itself.
    const std::u16string list =
        WriteList(u"MoveList.txt", files).value_or(TempFolder().value_or(u"") + u"MoveList.txt");
    return Start(*product + u"DriveProxy.exe", u" -c " + list) ? 1 : -2;
}

// Unlike moving, encrypting and decrypting need no reader, and a list that cannot be written
// answers 0; the command reads, for example, ` -e "C:\Temp\FileList.txt"`.
int32_t GadgetControl::CryptFiles(std::u16string_view switchText) {
    const auto files = DroppedFiles();
    if (files.empty()) return -1;
    const auto product = ProductFolder();
    if (!product) return 0;
    const auto list = WriteList(u"FileList.txt", files);
    if (!list) return 0;
    return Start(*product + u"FileCrypt.exe", std::u16string(switchText) + u"\"" + *list + u"\"")
               ? 1
               : 0;
}

int32_t GadgetControl::Initilize() {
    // A guest gets the error box yet still the answer 1, with no reader, timer or drop target
    // made.
    if (IsGuest()) {
        ShowError(kGuestErrorCode, 0);
        return 1;
    }
    // A second call starts afresh: the first reader and drop target go first.
    if (site_) site_->KillTimer(kPollTimer);
    reader_.emplace();
    if (site_) site_->SetTimer(kPollTimer, kPollPeriodMs);
    // The first status read sets state_ without firing an event; an unexpected status leaves it
    // unchanged.
    if (const auto status = reader_->Query()) {
        if (*status == kCofferOpenStatus) state_ = 0;
        if (*status == kCofferClosedStatus) state_ = 1;
    }
    // Without a site no drop target is made, so DroppedFiles stays empty and the file members
    // answer -1; the old target is detached so it stops calling this control and drops its list.
    if (site_) {
        site_->RevokeDragDrop();
        if (dropTarget_) dropTarget_->Detach();
        dropTarget_ = com::MakeObject<GadgetDropTarget>(this);
        site_->RegisterDragDrop(dropTarget_.get());
    }
    return 1;
}

// Any timer id is treated as the poll; only a change between open and closed fires
// kOnPSDStateChanged, and an unreadable or unexpected status changes nothing.
com::HRESULT GadgetControl::OnTimer(uint32_t) {
    if (!reader_) return com::S_OK;
    const auto status = reader_->Query();
    if (!status) return com::S_OK;
    int32_t state = state_;
    if (*status == kCofferOpenStatus) state = 0;
    if (*status == kCofferClosedStatus) state = 1;
    if (state != state_) {
        state_ = state;
        sinks_.Fire(kOnPSDStateChanged);
    }
    return com::S_OK;
}

void GadgetControl::ShowError(int32_t code, int32_t detail) {
    char16_t text[261] = {};
    char narrow[261] = {};
    // The text is built narrow and then widened one character at a time; the copy stops at 260, so
    // the zeroed buffer keeps its terminator. The box is owned by the site's window when there is
    // a site.
    const int length =
        std::snprintf(narrow, sizeof narrow, "APErrCode:%d, APIErrCode:%d", int(code), int(detail));
    for (int i = 0; i < length && i < 260; ++i)
        text[i] = char16_t(narrow[i]);
    ::MessageBoxW(site_ ? site_->Window() : 0, text, u"ErrMessage", MB_OK);
}

// Both the events interface and plain IDispatch are accepted; the sink list hands out and checks
// the cookies.
com::HRESULT GadgetControl::Advise(const com::Guid& eventIid, com::IDispatch* sink,
                                   uint32_t* cookie) {
    if (eventIid != kEventsIid && eventIid != com::IID_IDispatch)
        return com::CONNECT_E_CANNOTCONNECT;
    return sinks_.Advise(sink, cookie);
}

com::HRESULT GadgetControl::Unadvise(const com::Guid& eventIid, uint32_t cookie) {
    if (eventIid != kEventsIid && eventIid != com::IID_IDispatch)
        return com::CONNECT_E_NOCONNECTION;
    return sinks_.Unadvise(cookie);
}

// Setting the same site again does nothing; any other call, null included, first closes everything
// tied to the old site, so Initilize must run again to restart polling and drops.
com::HRESULT GadgetControl::SetClientSite(com::IControlSite* site) {
    if (site == site_.get()) return com::S_OK;
    Close();
    if (site != nullptr) {
        site->AddRef();
        site_ = com::ComPtr<com::IControlSite>::Attach(site);
    }
    return com::S_OK;
}

// Revoke is asked only when a target was registered. Dropping the reader makes OnTimer and the
// drive commands act as before Initilize, while state_ keeps its last value.
void GadgetControl::Close() {
    if (site_) {
        site_->KillTimer(kPollTimer);
        if (dropTarget_) site_->RevokeDragDrop();
    }
    reader_.reset();
    if (dropTarget_) dropTarget_->Detach();
    dropTarget_.Reset();
    site_.Reset();
}

void GadgetControl::OnDragEnter(uint32_t keyState, int32_t x, int32_t y) {
    const com::Value arguments[] = {com::Value::UInt32(keyState), com::Value::Int32(x),
                                    com::Value::Int32(y)};
    sinks_.Fire(kOnDrapEnter, arguments);
}

void GadgetControl::OnDragOver(uint32_t keyState, int32_t x, int32_t y) {
    const com::Value arguments[] = {com::Value::UInt32(keyState), com::Value::Int32(x),
                                    com::Value::Int32(y)};
    sinks_.Fire(kOnDrapOver, arguments);
}

void GadgetControl::OnDragLeave() {
    sinks_.Fire(kOnDrapLeave);
}

void GadgetControl::OnDrop(int32_t x, int32_t y) {
    // The event fires only while the drop target holds names.
    if (DroppedFiles().empty()) return;
    const com::Value arguments[] = {com::Value::Int32(x), com::Value::Int32(y)};
    sinks_.Fire(kOnDrop, arguments);
}

std::span<const std::u16string> GadgetControl::DroppedFiles() const {
    // Empty when no target exists, as before Initilize or after Close.
    if (!dropTarget_) return {};
    return dropTarget_->files();
}

std::optional<std::u16string> GadgetControl::ProductFolder() {
    // The folder is looked up once and kept; an empty answer is not kept, so the lookup runs again
    // on the next call.
    if (productFolder_.empty()) {
        std::u16string folder = ProductUtility::GetPath(ProductUtility::kProductFolder);
        if (folder.empty()) return std::nullopt;
        if (folder.back() != u'\\') folder += u'\\';
        productFolder_ = std::move(folder);
    }
    return productFolder_;
}

bool GadgetControl::Start(std::u16string_view program, std::u16string_view parameters) {
    // True whenever ShellExecuteProgram returns without throwing; any standard exception turns
    // into false.
    try {
        platform::ShellExecuteProgram(program, parameters);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tarvos::deskgadget
