/*
 * Maps a message-box button set to the IDs of its buttons in display order, and each ID to the
 * label its button shows, with & marking the mnemonic letter.
 */
#include "message_box_buttons.h"

#include "uiframe/win_constants.h"

namespace uiframe {

std::vector<int> ButtonsOf(uint32_t buttons) {
    switch (buttons) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        // An unknown set gives no buttons, and MessageBoxW then falls back to a lone OK button.
        default:
            return {};
    }
}

QString ButtonLabel(int id) {
    switch (id) {
        case IDOK:
            return QStringLiteral("OK");
        case IDCANCEL:
            return QStringLiteral("Cancel");
        case IDABORT:
            return QStringLiteral("&Abort");
        case IDRETRY:
            return QStringLiteral("&Retry");
        case IDIGNORE:
            return QStringLiteral("&Ignore");
        case IDYES:
            return QStringLiteral("&Yes");
        case IDNO:
            return QStringLiteral("&No");
        default:
            // An ID outside the known answers is labelled with its number.
            return QString::number(id);
    }
}

}  // namespace uiframe
