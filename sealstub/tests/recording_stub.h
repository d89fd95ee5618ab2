#pragma once
// Message boxes and an opener that record what the stub would have shown and opened; questions
// are answered from a list given by the test (Yes when it runs out).

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "result_opener.h"
#include "stub_messages.h"

namespace tarvos::sealstub::test {

class RecordingMessages : public StubMessages {
public:
    void Warn(std::u16string_view text) override { warnings.emplace_back(text); }
    bool Ask(std::u16string_view text) override;
    void ShowHint(std::u16string_view text, std::u16string_view caption) override {
        hints.emplace_back(text);
        hintCaptions.emplace_back(caption);
    }

    std::deque<bool> answers;
    std::vector<std::u16string> warnings, questions, hints, hintCaptions;
};

class RecordingOpener : public ResultOpener {
public:
    OpenOutcome OpenWithDesktop(const std::filesystem::path& file) override {
        opened.push_back(file);
        return outcome;
    }
    void ChooseApplication(const std::filesystem::path& file) override { chosen.push_back(file); }

    OpenOutcome outcome = OpenOutcome::kOpened;
    std::vector<std::filesystem::path> opened, chosen;
};

}  // namespace tarvos::sealstub::test
