/*
 * Connects a Qt object to an in-process COM control: Start creates the control from its ProgID,
 * hands it a BridgeSite for timers and drop-target registration, and hooks a BridgeSink to its
 * event connection point. The slots call numbered members through Call and turn any answer other
 * than 1 into a problem text. Qt drag gestures are converted to Windows paths and passed to the
 * drop target the control registered through the site. Events arriving through the sink update
 * drag state, the dropped count and the coffer state, each emitting its signal only on change. The
 * destructor unhooks site and sink and detaches them from the bridge.
 */
#include "gadget_bridge.h"

#include <vector>

#include "platform/com/class_context.h"
#include "platform/com/inproc_server.h"
#include "platform/com/registration.h"
#include "platform/win_path.h"

namespace tarvos::deskgadget {
namespace {

// Callback object given to the control: timer and drag-drop registration calls are forwarded while
// attached, and Window reports 0.
class BridgeSite final
    : public com::SingleInterfaceObject<com::IControlSite, com::IID_IControlSite> {
public:
    explicit BridgeSite(GadgetBridge* bridge) : bridge_(bridge) {}
    long Window() override { return 0; }
    com::HRESULT SetTimer(uint32_t id, uint32_t periodMs) override {
        if (bridge_ != nullptr) bridge_->SetTimer(id, periodMs);
        return com::S_OK;
    }
    com::HRESULT KillTimer(uint32_t id) override {
        if (bridge_ != nullptr) bridge_->KillTimer(id);
        return com::S_OK;
    }
    com::HRESULT RegisterDragDrop(platform::IDropTarget* target) override {
        // After Detach, registration gets E_UNEXPECTED and revocation gets
        // DRAGDROP_E_NOTREGISTERED instead of reaching a destroyed bridge.
        return bridge_ != nullptr ? bridge_->RegisterDropTarget(target) : com::E_UNEXPECTED;
    }
    com::HRESULT RevokeDragDrop() override {
        return bridge_ != nullptr ? bridge_->RevokeDropTarget() : com::DRAGDROP_E_NOTREGISTERED;
    }
    // Called from the bridge's destructor, since the control may still hold the site after the
    // bridge is gone.
    void Detach() { bridge_ = nullptr; }

private:
    GadgetBridge* bridge_;
};

// Event sink: every name lookup is answered as unknown with DISPID -1, and Invoke passes only the
// DISPID to OnEvent, ignoring arguments.
class BridgeSink final : public com::SingleInterfaceObject<com::IDispatch, com::IID_IDispatch> {
public:
    explicit BridgeSink(GadgetBridge* bridge) : bridge_(bridge) {}
    com::HRESULT GetIDOfName(std::u16string_view, com::DISPID* id) override {
        *id = -1;
        return com::DISP_E_UNKNOWNNAME;
    }
    com::HRESULT Invoke(com::DISPID id, std::span<const com::Value>, com::Value*) override {
        if (bridge_ != nullptr) bridge_->OnEvent(id);
        return com::S_OK;
    }
    void Detach() { bridge_ = nullptr; }

private:
    GadgetBridge* bridge_;
};

// The local files among the URLs, as Windows paths.
std::vector<std::u16string> FilePaths(const QList<QUrl>& urls) {
    std::vector<std::u16string> paths;
    for (const QUrl& url : urls) {
        // Non-local URLs are skipped, so the result may be shorter than urls or empty.
        if (!url.isLocalFile()) continue;
        const std::string local = url.toLocalFile().toStdString();
        paths.push_back(platform::ToWindowsPath(local));
    }
    return paths;
}

}  // namespace

GadgetBridge::GadgetBridge(QObject* parent) : QObject(parent) {}

// The client site is cleared and events unadvised while control_ is still held, then site and sink
// are detached, and the control is released last.
GadgetBridge::~GadgetBridge() {
    if (control_) {
        com::ComPtr<com::IControl> control;
        if (control_.As(com::IID_IControl, control) == com::S_OK) control->SetClientSite(nullptr);
        com::ComPtr<com::IConnectionPointContainer> points;
        if (control_.As(com::IID_IConnectionPointContainer, points) == com::S_OK)
            points->Unadvise(kEventsIid, cookie_);
    }
    if (site_) static_cast<BridgeSite*>(site_.get())->Detach();
    if (sink_) static_cast<BridgeSink*>(sink_.get())->Detach();
    dropTarget_.Reset();
    control_.Reset();
}

bool GadgetBridge::Start() {
    com::Guid clsid;
    // Whether the ProgID lookup or the creation fails, control_ is reset, so later Calls return
    // nullopt.
    if (com::Failed(com::CLSIDFromProgID(kControlProgId, &clsid)) ||
        com::Failed(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, kDispatchIid,
                                          control_.put()))) {
        control_.Reset();
        SetProblem(tr("The gadget control is not installed."));
        return false;
    }
    site_ = com::MakeObject<BridgeSite>(this);
    sink_ = com::MakeObject<BridgeSink>(this);
    com::ComPtr<com::IControl> control;
    if (control_.As(com::IID_IControl, control) == com::S_OK) control->SetClientSite(site_.get());
    com::ComPtr<com::IConnectionPointContainer> points;
    if (control_.As(com::IID_IConnectionPointContainer, points) == com::S_OK)
        points->Advise(kEventsIid, sink_.get(), &cookie_);
    // A failing guest query counts as not a guest. The answer is taken before kInitilize runs.
    const bool guest = Call(kIsGuestUser).value_or(0) != 0;
    Call(kInitilize);
    // For a guest initialised_ stays false, so RefreshState keeps reporting "unknown".
    initialised_ = !guest;
    RefreshState();
    return true;
}

// Invokes with no arguments and a result preset to 0; returns nullopt when there is no control or
// Invoke fails.
std::optional<int32_t> GadgetBridge::Call(Member member) {
    if (!control_) return std::nullopt;
    com::Value result = com::Value::Int32(0);
    if (com::Failed(control_->Invoke(member, {}, &result))) return std::nullopt;
    return result.AsInt32();
}

void GadgetBridge::Report(int32_t answer, const QString& failure) {
    // Only 1 counts as success; failed calls reach here as 0 through value_or and so set the
    // failure text.
    SetProblem(answer == 1 ? QString() : failure);
}

void GadgetBridge::openCoffer() {
    Report(Call(kOpenPSD).value_or(0), tr("The Coffer could not be opened."));
}

void GadgetBridge::closeCoffer() {
    Report(Call(kClosePSD).value_or(0), tr("The Coffer could not be closed."));
}

void GadgetBridge::browseCoffer() {
    Report(Call(kOpenPSDExplore).value_or(0), tr("The Coffer could not be shown."));
}

void GadgetBridge::openConsole() {
    Report(Call(kOpenMGCsl).value_or(0), tr("The management console could not be started."));
}

void GadgetBridge::encryptDropped() {
    Report(Call(kEncrypt).value_or(0), tr("The files could not be encrypted."));
}

void GadgetBridge::decryptDropped() {
    Report(Call(kDecrypt).value_or(0), tr("The files could not be decrypted."));
}

void GadgetBridge::copyDroppedToCoffer() {
    Report(Call(kMoveFilesToPSD).value_or(0), tr("The files could not be copied to the Coffer."));
}

// Returns whether the drop target offered any effect. Without local files a null data object is
// passed; the data is kept for drop.
bool GadgetBridge::dragEnter(const QList<QUrl>& urls, int x, int y) {
    if (!dropTarget_) return false;
    const auto paths = FilePaths(urls);
    dragData_ = paths.empty() ? com::ComPtr<platform::IDataObject>()
                              : platform::MakeFileDropDataObject(paths);
    uint32_t effect = platform::DROPEFFECT_NONE;
    dropTarget_->DragEnter(dragData_.get(), platform::MK_LBUTTON, x, y, &effect);
    return effect != platform::DROPEFFECT_NONE;
}

void GadgetBridge::dragMove(int x, int y) {
    if (!dropTarget_) return;
    uint32_t effect = platform::DROPEFFECT_NONE;
    dropTarget_->DragOver(platform::MK_LBUTTON, x, y, &effect);
}

void GadgetBridge::dragLeave() {
    if (dropTarget_) dropTarget_->DragLeave();
    dragData_.Reset();
}

void GadgetBridge::drop(const QList<QUrl>& urls, int x, int y) {
    if (!dropTarget_) return;
    const auto paths = FilePaths(urls);
    // A drop with no local files reuses the data from dragEnter.
    const auto data = paths.empty() ? dragData_ : platform::MakeFileDropDataObject(paths);
    // Held until the control's kOnDrop event moves it into droppedCount_.
    pendingDrop_ = int(paths.size());
    if (droppedCount_ != 0) {
        droppedCount_ = 0;
        emit droppedCountChanged();
    }
    uint32_t effect = platform::DROPEFFECT_NONE;
    // Key state 0, since no button is held at drop.
    dropTarget_->Drop(data.get(), 0, x, y, &effect);
    dragData_.Reset();
}

void GadgetBridge::SetTimer(uint32_t id, uint32_t periodMs) {
    // operator[] creates an empty slot on first use, and the timeout is connected only then, so a
    // repeated SetTimer restarts the same timer with the new period.
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, id] {
            com::ComPtr<com::IControl> control;
            if (control_.As(com::IID_IControl, control) == com::S_OK) control->OnTimer(id);
        });
    }
    timer->start(int(periodMs));
}

void GadgetBridge::KillTimer(uint32_t id) {
    // Erasing destroys the QTimer, which stops it; an unknown id changes nothing.
    timers_.erase(id);
}

com::HRESULT GadgetBridge::RegisterDropTarget(platform::IDropTarget* target) {
    if (dropTarget_) return com::DRAGDROP_E_ALREADYREGISTERED;
    if (target == nullptr) return com::E_INVALIDARG;
    // The AddRef gives dropTarget_ a reference of its own for Attach to adopt.
    target->AddRef();
    dropTarget_ = com::ComPtr<platform::IDropTarget>::Attach(target);
    return com::S_OK;
}

com::HRESULT GadgetBridge::RevokeDropTarget() {
    if (!dropTarget_) return com::DRAGDROP_E_NOTREGISTERED;
    dropTarget_.Reset();
    return com::S_OK;
}

void GadgetBridge::OnEvent(com::DISPID id) {
    switch (id) {
        case kOnDrapEnter:
            SetDragActive(true);
            break;
        case kOnDrapLeave:
            SetDragActive(false);
            break;
        case kOnDrop:
            droppedCount_ = pendingDrop_;
            emit droppedCountChanged();
            break;
        case kOnPSDStateChanged:
            RefreshState();
            break;
        default:
            break;
    }
}

void GadgetBridge::RefreshState() {
    // Stays "unknown" when not initialised or when the query fails; a nonzero answer means "open".
    QString state = QStringLiteral("unknown");
    if (initialised_) {
        const auto answer = Call(kGetPSDState);
        if (answer) state = *answer != 0 ? QStringLiteral("open") : QStringLiteral("closed");
    }
    if (state == cofferState_) return;
    cofferState_ = state;
    emit cofferStateChanged();
}

void GadgetBridge::SetDragActive(bool active) {
    if (active == dragActive_) return;
    dragActive_ = active;
    emit dragActiveChanged();
}

void GadgetBridge::SetProblem(const QString& problem) {
    if (problem == problem_) return;
    problem_ = problem;
    emit problemChanged();
}

}  // namespace tarvos::deskgadget
