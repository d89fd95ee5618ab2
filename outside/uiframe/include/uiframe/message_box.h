#pragma once
// MessageBoxW with the Win32 meaning of its arguments: owner window handle (0 for none), text,
// caption (null or empty: the product name), type (MB_ buttons | MB_ICON | MB_DEFBUTTON |
// modality). Answers the ID of the pressed button (IDOK, IDCANCEL, IDYES, ...), or 0 when no box
// can be shown (no UI application). Esc answers IDCANCEL where the box has Cancel, IDOK for a lone
// OK, and does nothing in a Yes/No box. Callable from any thread; the box runs on the UI thread.

#include <cstdint>

#include "uiframe/export.h"
#include "uiframe/win_constants.h"

UIFRAME_API int MessageBoxW(long owner, const char16_t* text, const char16_t* caption,
                            uint32_t type);

class QMessageBox;

namespace uiframe {

// What a program says when the product's windows or texts cannot be loaded, so that no language
// file can give the text: the same words from every program.
inline constexpr char16_t kBrokenInstallationText[] =
    u"Program operation error. Please restart the computer and try again. If the problem "
    u"persists, please close all running programs and reinstall the product.";

// Readies a Qt message box (with its icon set) for the automation channel and accessibility
// clients, as MessageBoxW's boxes are: object name "MessageBox", the icon named by its kind.
UIFRAME_API void PrepareMessageBox(QMessageBox& box);

}  // namespace uiframe
