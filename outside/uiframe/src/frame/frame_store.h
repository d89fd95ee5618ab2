#pragma once
// The layout and language texts CFrameMgr loaded, for the XApp instance they were loaded under.

#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "layout.h"

class CMuiImpl;

namespace uiframe {

struct LoadedFrames {
    uint64_t generation = 0;
    Layout layout;
    std::unique_ptr<CMuiImpl> texts;
};

// The frames of the current XApp instance; null when nothing is loaded for it.
std::shared_ptr<const LoadedFrames> CurrentFrames();
void StoreFrames(std::shared_ptr<const LoadedFrames> frames);

// A text of the loaded language: the key's text, else the text written in the layout.
QString ResolveText(const LoadedFrames& frames, const TextDefinition& text);

}  // namespace uiframe
