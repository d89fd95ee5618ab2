#pragma once
// What a file manager hands a context-menu extension and asks of it: the data object with the
// selection in the file-drop format (CF_HDROP: a DROPFILES block in global memory), and the
// interfaces IShellExtInit and IContextMenu with their flags and structures. An extension is an
// in-process COM server (com/inproc_server.h); it adds its entries to the file manager's Menu
// (menu.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/menu.h"

namespace tarvos::platform {

inline constexpr com::Guid IID_IDataObject =
    com::MakeGuid("{0000010E-0000-0000-C000-000000000046}");
inline constexpr com::Guid IID_IShellExtInit =
    com::MakeGuid("{000214E8-0000-0000-C000-000000000046}");
inline constexpr com::Guid IID_IContextMenu =
    com::MakeGuid("{000214E4-0000-0000-C000-000000000046}");

inline constexpr uint16_t CF_HDROP = 15;
inline constexpr uint32_t TYMED_HGLOBAL = 1;
inline constexpr com::HRESULT DV_E_FORMATETC = com::MakeHresult(0x80040064);

// FORMATETC as a file-drop request uses it.
struct FormatEtc {
    uint16_t format = 0;
    uint32_t tymed = 0;
};

// STGMEDIUM with global memory: the block's bytes.
struct StgMedium {
    uint32_t tymed = 0;
    std::vector<std::byte> global;
};

struct IDataObject : com::IUnknown {
    virtual com::HRESULT GetData(const FormatEtc& format, StgMedium& medium) = 0;

protected:
    ~IDataObject() = default;
};

// A DROPFILES block of wide paths: a 20-byte header (offset of the list, point, non-client flag,
// wide flag) and the paths, each ended by a zero, and one more zero.
std::vector<std::byte> MakeDropFiles(std::span<const std::u16string> paths);
// DragQueryFile: the paths of a DROPFILES block (wide or ANSI); nullopt when it is malformed.
std::optional<std::vector<std::u16string>> DragQueryFiles(std::span<const std::byte> block);

// A data object that offers exactly CF_HDROP in global memory with these paths, as a file
// manager's selection does; other formats give DV_E_FORMATETC.
com::ComPtr<IDataObject> MakeFileDropDataObject(std::vector<std::u16string> paths);

// Drag and drop onto a window (IDropTarget): the drop effects, the key state bits of a drag and
// the notifications a window's registered target gets (x and y in the window's client
// coordinates).
inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t MK_LBUTTON = 0x1;
inline constexpr uint32_t MK_RBUTTON = 0x2;
inline constexpr uint32_t MK_SHIFT = 0x4;
inline constexpr uint32_t MK_CONTROL = 0x8;

struct IDropTarget : com::IUnknown {
    virtual com::HRESULT DragEnter(IDataObject* data, uint32_t keyState, int32_t x, int32_t y,
                                   uint32_t* effect) = 0;
    virtual com::HRESULT DragOver(uint32_t keyState, int32_t x, int32_t y, uint32_t* effect) = 0;
    virtual com::HRESULT DragLeave() = 0;
    virtual com::HRESULT Drop(IDataObject* data, uint32_t keyState, int32_t x, int32_t y,
                              uint32_t* effect) = 0;

protected:
    ~IDropTarget() = default;
};

inline constexpr com::Guid IID_IDropTarget =
    com::MakeGuid("{00000122-0000-0000-C000-000000000046}");

struct IShellExtInit : com::IUnknown {
    // folder: the folder's item list (unused here, may be null); key: the selection's class key
    // (may be null).
    virtual com::HRESULT Initialize(const void* folder, IDataObject* data, const void* key) = 0;

protected:
    ~IShellExtInit() = default;
};

// QueryContextMenu's flags.
inline constexpr uint32_t CMF_NORMAL = 0x0;
inline constexpr uint32_t CMF_DEFAULTONLY = 0x1;

// GetCommandString's kinds.
inline constexpr uint32_t GCS_VERBA = 0x0;
inline constexpr uint32_t GCS_HELPTEXTA = 0x1;
inline constexpr uint32_t GCS_VALIDATEA = 0x2;
inline constexpr uint32_t GCS_VERBW = 0x4;
inline constexpr uint32_t GCS_HELPTEXTW = 0x5;
inline constexpr uint32_t GCS_VALIDATEW = 0x6;
inline constexpr uint32_t GCS_UNICODE = 0x4;

inline constexpr int SW_SHOWNORMAL = 1;

// A verb given as a command offset rather than text (MAKEINTRESOURCE).
inline const char* MakeIntResourceVerb(uint16_t offset) {
    return reinterpret_cast<const char*>(uintptr_t(offset));
}
inline bool IsIntResource(const char* verb) {
    return (reinterpret_cast<uintptr_t>(verb) >> 16) == 0;
}

// CMINVOKECOMMANDINFO.
struct InvokeCommandInfo {
    uint32_t mask = 0;
    uintptr_t window = 0;
    const char* verb = nullptr;  // a command offset (MakeIntResourceVerb) or a verb's text
    const char* parameters = nullptr;
    const char* directory = nullptr;
    int show = SW_SHOWNORMAL;
};

// QueryContextMenu's success: the number of command identifiers used.
constexpr com::HRESULT MakeCommandCount(uint32_t count) {
    return com::HRESULT(count & 0xFFFF);
}

struct IContextMenu : com::IUnknown {
    virtual com::HRESULT QueryContextMenu(Menu* menu, uint32_t position, uint32_t firstCommand,
                                          uint32_t lastCommand, uint32_t flags) = 0;
    virtual com::HRESULT InvokeCommand(const InvokeCommandInfo* info) = 0;
    // buffer: `size` characters, wide ones (char16_t) when the kind has GCS_UNICODE.
    virtual com::HRESULT GetCommandString(uintptr_t command, uint32_t kind, uint32_t* reserved,
                                          char* buffer, uint32_t size) = 0;

protected:
    ~IContextMenu() = default;
};

}  // namespace tarvos::platform
