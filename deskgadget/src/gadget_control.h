#pragma once
// The gadget control: the object a gadget page talks to through its dispatch interface, with its
// events, its poll of the Coffer's state and the drop target on its container's window.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deskgadget/identity.h"
#include "platform/com/control.h"
#include "platform/com/dispatch.h"
#include "platform/module.h"
#include "platform/shell_extension.h"

namespace tarvos::deskgadget {

// The longest dropped path kept; longer ones are cut (a path buffer of 261 characters with its
// terminator).
inline constexpr size_t kMaxDroppedPath = 260;

// DriveMgr.dll from the control's own folder, and its Coffer state query.
class StatusReader {
public:
    StatusReader();
    // GetCofferStatus's answer; nothing when DriveMgr or the entry is missing.
    std::optional<int32_t> Query() const;

private:
    platform::Module driveMgr_;
    int32_t (*getCofferStatus_)() = nullptr;
    void* cofferProperties_ = nullptr;  // looked up as the control always has, never called
};

class GadgetControl;

// The drop target registered on the container's window: tells the control about drags and keeps
// the names of the last drop.
class GadgetDropTarget final
    : public com::SingleInterfaceObject<platform::IDropTarget, platform::IID_IDropTarget> {
public:
    explicit GadgetDropTarget(GadgetControl* owner) : owner_(owner) {}

    com::HRESULT DragEnter(platform::IDataObject* data, uint32_t keyState, int32_t x, int32_t y,
                           uint32_t* effect) override;
    com::HRESULT DragOver(uint32_t keyState, int32_t x, int32_t y, uint32_t* effect) override;
    com::HRESULT DragLeave() override;
    com::HRESULT Drop(platform::IDataObject* data, uint32_t keyState, int32_t x, int32_t y,
                      uint32_t* effect) override;

    const std::vector<std::u16string>& files() const { return files_; }
    // The control is going: no more notifications reach it, and the list is released.
    void Detach() {
        owner_ = nullptr;
        files_.clear();
    }

private:
    GadgetControl* owner_;
    bool entered_ = false;
    bool offersFiles_ = false;
    uint32_t keyState_ = 0;
    std::vector<std::u16string> files_;
};

class GadgetControl final : public com::IDispatch,
                            public com::IConnectionPointContainer,
                            public com::IControl {
public:
    GadgetControl();
    GadgetControl(const GadgetControl&) = delete;
    GadgetControl& operator=(const GadgetControl&) = delete;

    // IUnknown (every interface's)
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override;
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override;

    // IDispatch
    com::HRESULT GetIDOfName(std::u16string_view name, com::DISPID* id) override;
    com::HRESULT Invoke(com::DISPID id, std::span<const com::Value> arguments,
                        com::Value* result) override;

    // IConnectionPointContainer: the events of kEventsIid (or IID_IDispatch).
    com::HRESULT Advise(const com::Guid& eventIid, com::IDispatch* sink, uint32_t* cookie) override;
    com::HRESULT Unadvise(const com::Guid& eventIid, uint32_t cookie) override;

    // IControl
    com::HRESULT SetClientSite(com::IControlSite* site) override;
    com::HRESULT OnTimer(uint32_t id) override;

    // From the drop target, as the window messages 2026 to 2029 would bring them.
    void OnDragEnter(uint32_t keyState, int32_t x, int32_t y);
    void OnDragOver(uint32_t keyState, int32_t x, int32_t y);
    void OnDragLeave();
    void OnDrop(int32_t x, int32_t y);

private:
    ~GadgetControl();

    int32_t Call(com::DISPID id, std::span<const com::Value> arguments);
    int32_t StartDriveCommand(std::u16string_view parameters);
    int32_t MoveFilesToCoffer();
    int32_t CryptFiles(std::u16string_view switchText);
    int32_t Initilize();
    void ShowError(int32_t code, int32_t detail);
    void Close();
    // ProductUtility's product folder with a backslash; nothing when it is not known.
    std::optional<std::u16string> ProductFolder();
    bool Start(std::u16string_view program, std::u16string_view parameters);
    std::span<const std::u16string> DroppedFiles() const;

    std::atomic<uint32_t> references_{1};
    int32_t state_ = -1;  // 0 open, 1 closed, -1 unknown
    std::optional<StatusReader> reader_;
    com::ComPtr<GadgetDropTarget> dropTarget_;
    com::ComPtr<com::IControlSite> site_;
    com::EventSinks sinks_;
    std::u16string productFolder_;
};

// Objects alive, for DllCanUnloadNow.
uint32_t LiveControls();

}  // namespace tarvos::deskgadget
