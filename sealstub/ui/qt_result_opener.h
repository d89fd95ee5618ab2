#pragma once
// Opens decrypted files with the desktop's handler; its "open with" step lets the user pick a
// program in a file dialog and starts that program with the file as its only argument.

#include "result_opener.h"

namespace tarvos::sealstub {

class QtResultOpener final : public ResultOpener {
public:
    OpenOutcome OpenWithDesktop(const std::filesystem::path& file) override;
    void ChooseApplication(const std::filesystem::path& file) override;
};

}  // namespace tarvos::sealstub
