/*
 * Turns the engine's per-file results into rows and shows them in a modal list. ResultRows adds
 * the converted and untouched files only when every result is wanted, and always appends the
 * failed files last. ResultListWindow fills its list when it is created and closes on OK, Enter or
 * Escape.
 */
#include "result_list.h"

#include <utility>

#include "cryptflow/cryption_impl.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace tarvos::filecrypt {
namespace {

constexpr uint32_t kStyle = 0x00CA0000;

// Paths as a person reads them: without the long-path prefix.
std::u16string Shown(std::u16string path) {
    // The prefix is removed only at the very start: \\?\C:\a.txt shows as C:\a.txt.
    constexpr std::u16string_view kLongPath = u"\\\\?\\";
    if (path.starts_with(kLongPath)) path.erase(0, kLongPath.size());
    return path;
}

// The list control's name follows the frame that Run chose, so the two must stay in step.
std::u16string_view ListOf(bool afterEncryption) {
    return afterEncryption ? u"List_Enc_Fail" : u"List_Dec_Fail";
}

}  // namespace

std::vector<ResultRow> ResultRows(const CCryptionImpl& engine, bool afterEncryption,
                                  bool everyFile) {
    std::vector<ResultRow> rows;
    // Each file of the given kind becomes one row, marked done or not done by the caller.
    const auto add = [&](int32_t kind, bool done) {
        for (int32_t i = 0; i < engine.GetTypeFileCount(kind); ++i)
            rows.push_back({done, Shown(engine.GetTypeFileByIndex(kind, i))});
    };
    // Every file is listed when asked for by the caller or by the engine's list flag.
    if (everyFile || (engine.m_flags & CRYPTFLOW_FLAG_LIST_RESULTS) != 0) {
        add(afterEncryption ? CRYPTFLOW_RESULT_ENCRYPTED : CRYPTFLOW_RESULT_DECRYPTED, true);
        add(CRYPTFLOW_RESULT_UNTOUCHED, false);
    }
    for (int32_t i = 0; i < engine.GetFailedFileCount(); ++i)
        rows.push_back({false, Shown(engine.GetFailedFileByIndex(i))});
    return rows;
}

ResultListWindow::ResultListWindow(bool afterEncryption, std::vector<ResultRow> rows,
                                   std::u16string icon)
    : afterEncryption_(afterEncryption), rows_(std::move(rows)), icon_(std::move(icon)) {}

void ResultListWindow::Run(const std::u16string& title) {
    DoModal(afterEncryption_ ? u"Enc_Fail_List" : u"Dec_Fail_List", nullptr, title.c_str(), nullptr,
            kStyle);
}

long ResultListWindow::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                   int64_t param2) {
    if (event == uiframe::kEventCreate) {
        if (!icon_.empty()) SetIcon(icon_);
        const std::u16string_view list = ListOf(afterEncryption_);
        // Paths show as they are written: an ampersand is no mnemonic.
        AddTextStyle(list, DT_NOPREFIX);
        const std::u16string done = CAgent::LangText(u"Finger_Verify_Succ");
        const std::u16string notDone = CAgent::LangText(u"Finger_Verify_Fail");
        for (const ResultRow& row : rows_)
            ListAddRow(list, {row.done ? done : notDone, row.path});
        // The first row is selected only when the list has rows.
        if (!rows_.empty()) ListSetSelection(list, 0);
        SetFocus(list);
        return 0;
    }
    if (event == uiframe::kEventClick && control == u"btn_Ok") {
        EndDialog(IDOK);
        return 0;
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void ResultListWindow::OnEnter() {
    EndDialog(IDOK);
}

void ResultListWindow::OnEsc() {
    // The end value is not read by Run, so Escape and OK end the window alike.
    EndDialog(IDCANCEL);
}

}  // namespace tarvos::filecrypt
