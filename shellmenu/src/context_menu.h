/*
 * Declares the COM object a file manager creates, initializes with its selection, and asks to
 * extend and run its context menu, along with the live-object counter that decides when the
 * library may unload.
 */
#pragma once
// The context-menu object: IShellExtInit and IContextMenu for a file manager's selection.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/shell_extension.h"

namespace tarvos::shellmenu {

namespace com = platform::com;

// Objects alive in the library, for DllCanUnloadNow.
std::atomic<int>& LiveObjects();

// Final, so its lifetime is handled only by its own reference count.
class ContextMenu final : public platform::IShellExtInit, public platform::IContextMenu {
public:
    ContextMenu();

    // IUnknown (reached through either interface).
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    com::HRESULT Initialize(const void* folder, platform::IDataObject* data,
                            const void* key) override;
    com::HRESULT QueryContextMenu(platform::Menu* menu, uint32_t position, uint32_t firstCommand,
                                  uint32_t lastCommand, uint32_t flags) override;
    com::HRESULT InvokeCommand(const platform::InvokeCommandInfo* info) override;
    com::HRESULT GetCommandString(uintptr_t command, uint32_t kind, uint32_t* reserved,
                                  char* buffer, uint32_t size) override;

private:
    // Private, so the object can only be destroyed through Release.
    ~ContextMenu();
    void LoadTexts();
    void LoadBitmaps();
    com::HRESULT Query(platform::Menu& menu, uint32_t position, uint32_t firstCommand,
                       uint32_t flags);

    // Starts at 1, which is the reference held by whoever created the object.
    std::atomic<uint32_t> references_{1};
    std::vector<std::u16string> selection_;
    // Title, encrypt, decrypt, move.
    std::u16string texts_[4];
    // Filled once by LoadBitmaps; a slot stays empty when its file is missing or fails to load.
    platform::BitmapHandle bitmaps_[4];
    bool bitmapsLoaded_ = false;
    // 0 until QueryContextMenu builds a submenu; InvokeCommand maps offsets through it.
    int layout_ = 0;
    std::u16string lastListFile_;
};

}  // namespace tarvos::shellmenu
