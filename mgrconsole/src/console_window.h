#pragma once
// The console window (frame "ConsoleIndex"): the user panel, help and live update, and the
// suite's functions in up to five groups laid out as an accordion: one group open at a time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console_config.h"
#include "entry_runner.h"
#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

namespace tarvos::mgrconsole {

inline constexpr char16_t kConsoleFrame[] = u"ConsoleIndex";

class ConsoleWindow : public XWnd, public CEventSink {
public:
    explicit ConsoleWindow(RunnerHost host);

    // Shows the window until it is closed; its end value.
    long Run();

    // The open group, 0 when none is.
    int OpenGroup() const { return open_; }

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;

private:
    bool OnCreate();
    void FillUserPanel();
    void BindGroups();
    void MeasureEntries();
    void PlaceEntry(int group, int entry, int position);
    void Open(int group);
    void LayOut();
    void OnClick(std::u16string_view control);

    RunnerHost host_;
    ConsoleConfig config_;
    int buttons_ = 0;  // group buttons the layout has
    std::array<int, kGroupSlots> panelHeight_{};
    XRect entryRect_;  // the first entry, inside its panel
    int entryTop_ = 0;
    int entryPitch_ = 0;
    int open_ = 0;
    bool created_ = false;
};

}  // namespace tarvos::mgrconsole
