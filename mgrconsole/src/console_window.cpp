/*
 * Drives the console window from frame events. The create event reads the configuration, fills the
 * user panel, binds each group's button, icon and entries to layout controls and opens the
 * remembered group; clicks toggle groups or run entries; destroy stores the open group. BindGroups
 * must run before Open, because LayOut uses the button count and panel heights it computes.
 * MeasureEntries must run before PlaceEntry. All group and entry geometry is copied from group 1's
 * controls.
 */
#include "console_window.h"

#include <optional>

#include "logutil/logger_manager.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/feature_info.h"
#include "produtil/product_utility.h"
#include "remembered_group.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"
#include "user_panel.h"

namespace tarvos::mgrconsole {
namespace {

std::u16string Number(int n) {
    return platform::Utf8ToWide(std::to_string(n));
}
std::u16string GroupButton(int g) {
    return u"BtnItem" + Number(g);
}
std::u16string GroupIcon(int g) {
    return u"console_icon_BtnItem" + Number(g);
}
std::u16string GroupPanel(int g) {
    return u"BtnItem" + Number(g) + u"_Client";
}
std::u16string EntryControl(int g, int e) {
    return u"chk" + Number(g) + u"_" + Number(e);
}

std::u16string Language(std::u16string_view key) {
    return CAgent::LangText(key);
}

// "chk<g>_<e>" with g and e single digits from 1: the group and the entry.
std::optional<std::pair<int, int>> ParseEntryControl(std::u16string_view control) {
    if (control.size() != 6 || control.substr(0, 3) != u"chk" || control[4] != u'_') {
        return std::nullopt;
    }
    const int g = control[3] - u'0';
    const int e = control[5] - u'0';
    if (g < 1 || g > kGroupSlots || e < 1 || e > kEntrySlots) return std::nullopt;
    return std::pair{g, e};
}

// "BtnItem<g>": the group.
int ParseGroupButton(std::u16string_view control) {
    // Returns 0 for any other control, which OnClick reads as "not a group button".
    if (control.size() != 8 || control.substr(0, 7) != u"BtnItem") return 0;
    const int g = control[7] - u'0';
    return g >= 1 && g <= kGroupSlots ? g : 0;
}

int Height(const XRect& rect) {
    return rect.bottom - rect.top;
}

}  // namespace

ConsoleWindow::ConsoleWindow(RunnerHost host) : host_(std::move(host)) {
    SetEventSink(this);
}

long ConsoleWindow::Run() {
    const std::u16string title = ProductUtility::GetName(ProductUtility::kProductName, false);
    return DoModal(kConsoleFrame, nullptr, title.c_str(), nullptr,
                   WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
}

long ConsoleWindow::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                int64_t param2) {
    // An empty control name marks an event of the window itself. A failed create returns 1 without
    // reaching the base handler.
    if (event == uiframe::kEventCreate && control.empty()) {
        if (!OnCreate()) {
            if (host_.log != nullptr)
                host_.log->Info("CMainForm OnCreate GetConfigData return FALSE");
            return 1;
        }
    } else if (event == uiframe::kEventDestroy && control.empty()) {
        // A window that refused its creation showed no group: the remembered one stays.
        if (created_) StoreRememberedGroup(open_);
    } else if (event == uiframe::kEventClick) {
        OnClick(control);
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

bool ConsoleWindow::OnCreate() {
    const std::optional<ConsoleConfig> config = ReadConsoleConfig(ConsoleConfigPath());
    if (!config) return false;
    config_ = *config;
    SetText(u"Console_LiveUpdate", Language(u"Console_LiveUpdate"));
    SetText(u"Help", Language(u"Help"));
    FillUserPanel();
    BindGroups();
    // Falls back to the SVG image when the icon file cannot be set.
    if (!SetIcon(ProductUtility::GetPath(ProductUtility::kImageFolder, u"Application.ico"))) {
        SetIcon(ProductUtility::GetPath(ProductUtility::kImageFolder, u"console_group1.svg"));
    }
    // Open checks the remembered number, so a stale or untitled group opens nothing.
    Open(ReadRememberedGroup());
    created_ = true;
    return true;
}

void ConsoleWindow::FillUserPanel() {
    const platform::Account account = platform::CurrentAccount();
    SetText(u"User_ID", DisplayName(account));
    SetText(u"User_Status_Admin", Language(AccountTypeKey(account)));
    const std::optional<std::filesystem::path> picture = FindAccountPicture(
        {DesktopAccountPicture(account.uid), AccountPictureFolder(), account.name});
    if (!picture) return;
    try {
        // The picture is written as "<account name>.png" in the account's temporary folder and
        // shown from there. Any exception on the way only leaves the image unset.
        const std::u16string temp = platform::TempFolder(account);
        const std::u16string png = temp + u"\\" + account.name + u".png";
        if (WriteAccountPicturePng(*picture, platform::ToHostPath(png))) {
            SetImage(u"Rect_UserImg", png);
        }
    } catch (const std::exception&) {
        // No picture then; the panel still names the user.
    }
}

void ConsoleWindow::BindGroups() {
    // Counts the group buttons the layout has, stopping at the first missing number. A layout with
    // only buttons 1 and 3 binds group 1 alone.
    buttons_ = 0;
    while (buttons_ < kGroupSlots && HasControl(GroupButton(buttons_ + 1)))
        ++buttons_;
    if (buttons_ == 0) return;
    MeasureEntries();
    for (int g = 1; g <= buttons_; ++g) {
        const ConsoleGroup& group = config_.groups[g - 1];
        const bool used = !group.name.empty();
        ShowControl(GroupButton(g), used);
        ShowControl(GroupIcon(g), used);
        // Every panel starts hidden; Open shows the open one.
        ShowControl(GroupPanel(g), false);
        if (!used) continue;
        SetText(GroupButton(g), Language(group.name));
        SetImage(GroupIcon(g), ProductUtility::GetPath(
                                   ProductUtility::kImageFolder,
                                   u"console_group" + Number(GroupKind(group.name)) + u".svg"));
        EnableControl(GroupIcon(g), false);
        int shownEntries = 0;
        for (int e = 1; e <= kEntrySlots; ++e) {
            const ConsoleEntry& item = group.entries[e - 1];
            const std::u16string control = EntryControl(g, e);
            bool shown = !item.name.empty();
            // Entries whose export name contains FP_PBA_Show are hidden while the PBA state reads
            // 0.
            if (item.proc.find("FP_PBA_Show") != std::string::npos &&
                ProductUtility::GetPBAState() == 0) {
                shown = false;
            }
            ShowControl(control, shown);
            if (!shown) continue;
            PlaceEntry(g, e, shownEntries++);
            SetText(control, Language(item.name));
            // A program entry stays visible but is disabled when ResolveProgram finds no such
            // program.
            if (item.IsProgram()) {
                EnableControl(control,
                              !ResolveProgram(SplitProgramModule(item.module).program).empty());
            }
        }
        // The panel ends at the bottom of its last shown entry. With 3 shown, pitch 30, first top
        // 10 and entry height 24, it is 2 * 30 + 10 + 24 = 94.
        panelHeight_[g - 1] =
            shownEntries == 0 ? 0
                              : (shownEntries - 1) * entryPitch_ + entryTop_ + Height(entryRect_);
    }
}

// The entries' geometry inside their panel, from the first two slots of the first group.
void ConsoleWindow::MeasureEntries() {
    const XRect panel = GetControlRect(GroupPanel(1));
    const XRect first = GetControlRect(EntryControl(1, 1));
    const XRect second = GetControlRect(EntryControl(1, 2));
    // The rectangle is kept relative to the panel, so the same offsets serve every group's panel.
    entryRect_ = {first.left - panel.left, first.top - panel.top, first.right - panel.left,
                  first.bottom - panel.top};
    entryTop_ = entryRect_.top;
    // The pitch is the top-to-top distance between slots 1 and 2 of group 1, and it is used for
    // all groups.
    entryPitch_ = second.top - first.top;
}

// Shown entries follow each other without gaps, whatever slots they have.
void ConsoleWindow::PlaceEntry(int group, int entry, int position) {
    // Position counts shown entries only. With slots 1 and 3 shown, slot 3 takes position 1 and
    // sits one pitch below the first.
    const int top = entryTop_ + position * entryPitch_;
    MoveControl(EntryControl(group, entry),
                {entryRect_.left, top, entryRect_.right, top + Height(entryRect_)});
}

void ConsoleWindow::Open(int group) {
    // Out-of-range or untitled groups fall back to 0, which leaves every panel hidden.
    if (group < 1 || group > buttons_ || config_.groups[group - 1].name.empty()) group = 0;
    open_ = group;
    for (int g = 1; g <= buttons_; ++g)
        ShowControl(GroupPanel(g), g == open_);
    LayOut();
}

// The group buttons stack from the top of "ClientRect"; the open group's panel lies below its
// button and pushes the buttons after it down.
void ConsoleWindow::LayOut() {
    if (buttons_ == 0) return;
    const XRect area = GetControlRect(u"ClientRect");
    const XRect button = GetControlRect(GroupButton(1));
    const XRect icon = GetControlRect(GroupIcon(1));
    const XRect panel = GetControlRect(GroupPanel(1));
    const int iconOffset = icon.top - button.top;
    const int panelGap = panel.top - button.bottom;
    // Take an area top of 0, buttons 40 high, a panel gap of 2 and group 1 open with height 94.
    // Button 1 spans 0..40, its panel spans 42..136, and button 2 starts at 140 after the spacing
    // of 4.
    int top = area.top;
    for (int g = 1; g <= buttons_; ++g) {
        // Untitled groups take no room, so the next titled button moves up into their place.
        if (config_.groups[g - 1].name.empty()) continue;
        MoveControl(GroupButton(g), {button.left, top, button.right, top + Height(button)});
        MoveControl(GroupIcon(g),
                    {icon.left, top + iconOffset, icon.right, top + iconOffset + Height(icon)});
        top += Height(button);
        if (g == open_) {
            const int height = panelHeight_[g - 1];
            MoveControl(GroupPanel(g),
                        {panel.left, top + panelGap, panel.right, top + panelGap + height});
            top += panelGap + height;
        }
        top += 4;
    }
}

void ConsoleWindow::OnClick(std::u16string_view control) {
    if (const int group = ParseGroupButton(control)) {
        // Clicking the open group's button closes it. Clicking another button opens that group and
        // hides the rest.
        Open(group == open_ ? 0 : group);
    } else if (const auto entry = ParseEntryControl(control)) {
        const auto [g, e] = *entry;
        // The entry runs with this window's handle, which a library export receives as its
        // argument.
        RunEntry(host_, config_.groups[g - 1].entries[e - 1], g, e, GetHandle());
    } else if (control == u"Console_LiveUpdate") {
        CFeatureInfo().LiveUpdate(u"Vinterra");
    } else if (control == u"Help") {
        ProductUtility::OpenHelp(u"Console");
    }
}

}  // namespace tarvos::mgrconsole
