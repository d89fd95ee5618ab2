#pragma once
// The list of the files' results after a run ("Enc_Fail_List" after an encryption,
// "Dec_Fail_List" after a decryption): a row of (result, path) per file; OK closes it.

#include <string>
#include <vector>

#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

class CCryptionImpl;

namespace tarvos::filecrypt {

struct ResultRow {
    bool done = false;
    std::u16string path;
};

// The rows after a run: with every file's result asked for (by the engine, or after a cancel), the
// converted files (result kind 2 after an encryption, 3 after a decryption) and the untouched
// ones; then the failed files.
std::vector<ResultRow> ResultRows(const CCryptionImpl& engine, bool afterEncryption,
                                  bool everyFile);

class ResultListWindow : public XWnd, public CEventSink {
public:
    ResultListWindow(bool afterEncryption, std::vector<ResultRow> rows, std::u16string icon);

    // Runs the window modally until the person closes it.
    void Run(const std::u16string& title);

private:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;

    bool afterEncryption_;
    std::vector<ResultRow> rows_;
    std::u16string icon_;
};

}  // namespace tarvos::filecrypt
