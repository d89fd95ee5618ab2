#pragma once
// In-process controls and their container. A container (a page host) gives the control a site:
// the container's window, its timers and its drag-and-drop registration; the control paints
// nothing of its own. The container hands the site over once it has made the control
// (SetClientSite), calls OnTimer for each tick of a timer the control started, and takes the site
// back (SetClientSite(nullptr)) when its window is destroyed: the control then stops its timers,
// revokes its drop target and lets go of the site.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace tarvos::platform {
struct IDropTarget;
}  // namespace tarvos::platform

namespace tarvos::platform::com {

inline constexpr Guid IID_IControlSite = MakeGuid("{3F6A2C1E-5B7D-4E80-9A21-6C0D8E4B7F13}");
inline constexpr Guid IID_IControl = MakeGuid("{8D2E4A70-1C3B-4F5E-B6A9-2E7D0C91F845}");

struct IControlSite : IUnknown {
    // The container's window as a window handle (uiframe/window_handles.h): the owner of the
    // control's message boxes; 0 when there is none.
    virtual long Window() = 0;
    // SetTimer/KillTimer on the container's window: OnTimer(id) every periodMs until killed. A
    // second SetTimer of one id restarts it with the new period.
    virtual HRESULT SetTimer(uint32_t id, uint32_t periodMs) = 0;
    virtual HRESULT KillTimer(uint32_t id) = 0;
    // RegisterDragDrop/RevokeDragDrop on the container's window: drags over it go to `target`.
    // Registering while a target is registered answers DRAGDROP_E_ALREADYREGISTERED; revoking
    // without one DRAGDROP_E_NOTREGISTERED.
    virtual HRESULT RegisterDragDrop(platform::IDropTarget* target) = 0;
    virtual HRESULT RevokeDragDrop() = 0;

protected:
    ~IControlSite() = default;
};

inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = MakeHresult(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = MakeHresult(0x80040101);

struct IControl : IUnknown {
    virtual HRESULT SetClientSite(IControlSite* site) = 0;
    virtual HRESULT OnTimer(uint32_t id) = 0;

protected:
    ~IControl() = default;
};

}  // namespace tarvos::platform::com
