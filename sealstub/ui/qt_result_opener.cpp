/*
 * Forwards both ResultOpener calls to the desktop helpers: opening with the default handler, or
 * with a program the user picks.
 */
#include "qt_result_opener.h"

#include "uiframe/open_with.h"

namespace tarvos::sealstub {

OpenOutcome QtResultOpener::OpenWithDesktop(const std::filesystem::path& file) {
    return OpenWithDesktopHandler(file);
}

void QtResultOpener::ChooseApplication(const std::filesystem::path& file) {
    uiframe::OpenWithChosenProgram(file);
}

}  // namespace tarvos::sealstub
