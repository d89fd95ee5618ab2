#pragma once
// Opening a decrypted file with the desktop's handler, or letting the user choose a program for
// it. The file is never run through a shell.

#include <filesystem>

namespace tarvos::sealstub {

enum class OpenOutcome { kOpened, kNoAssociation, kFailed };

class ResultOpener {
public:
    virtual ~ResultOpener() = default;
    virtual OpenOutcome OpenWithDesktop(const std::filesystem::path& file) = 0;
    // The desktop's "open with" step: the user picks the program.
    virtual void ChooseApplication(const std::filesystem::path& file) = 0;
};

// The desktop's handler (platform::ShellOpen); a handler that reports no application for the file
// makes it kNoAssociation. ChooseApplication is left to the user interface's chooser.
OpenOutcome OpenWithDesktopHandler(const std::filesystem::path& file);

}  // namespace tarvos::sealstub
