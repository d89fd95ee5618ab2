#pragma once
// What a selection holds, asked of CipherCore.dll (which items are encrypted) and DriveMgr.dll
// (where the Coffer is), both loaded from ShellMenu's own folder for the question and let go
// afterwards. A missing library or export leaves its facts false.

#include <filesystem>
#include <string>
#include <vector>

#include "menu_layout.h"

namespace tarvos::shellmenu {

SelectionFacts ClassifySelection(const std::vector<std::u16string>& selection,
                                 const std::filesystem::path& libraryFolder);

}  // namespace tarvos::shellmenu
