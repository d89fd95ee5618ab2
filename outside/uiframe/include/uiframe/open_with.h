#pragma once
// The desktop's "open with" step (OpenAs_RunDLL): the person picks a program in a file dialog and
// that program is started with the file as its only argument, never through a shell. Nothing is
// started when the person picks nothing or a file that is not a program. The dialog is the window
// "OpenWith" (its file name field "fileNameEdit"). Runs on the UI application's thread.

#include <filesystem>

#include "uiframe/export.h"

namespace uiframe {

UIFRAME_API void OpenWithChosenProgram(const std::filesystem::path& file);

}  // namespace uiframe
