/*
 * Runs the tray resident. A hidden top-level window receives messages from other processes, and a
 * socket notifier on its handle drains them into HandleMessage. HandleMessage changes the icon,
 * opens or closes the menu windows, carries out menu slots or forwards session changes to
 * plug-ins. Clicks and menu choices from the StatusNotifier arrive as signals connected in the
 * constructor. Open must run before any message is read; it builds the menu entries from the shown
 * items and publishes the icon, and each entry id is its slot number plus one.
 */
#include "tray_agent.h"

#include <QSocketNotifier>
#include <array>
#include <cstdio>

#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/win_constants.h"

namespace tarvos::trayagent {
namespace {

using TitleProc = int32_t(char16_t* buffer, int32_t size);
// Buffer length in char16_t units passed to a TitleProc, counting the terminator that TitleOf
// forces into the last element.
constexpr int32_t kTitleSize = 260;
constexpr char kCofferOpenIconName[] = "tarvos-tray-open";

// True only when ProductUtility::IsReady(0) returns kReady. It gates opening the widget and the
// enabled state of menu entries.
bool IsSetUp() {
    return ProductUtility::IsReady(0) == ProductUtility::kReady;
}

}  // namespace

// A module not found gives an empty path and false with no attempt. A throwing ShellExecute is
// logged here with the module name.
bool StartProductProgram(std::u16string_view module, std::u16string_view parameters) {
    const std::u16string path = ProductUtility::GetPath(ProductUtility::kProductFolder, module);
    if (path.empty()) return false;
    try {
        platform::ShellExecuteProgram(path, parameters);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TrayAgent: ShellExecute of %s failed: %s\n",
                     platform::WideToUtf8(module).c_str(), error.what());
        return false;
    }
}

// shown_ is computed from config_ after the move, which works because config_ is declared before
// shown_.
TrayAgent::TrayAgent(TrayConfig config, PluginHost& plugins, StatusNotifier& notifier,
                     MenuWindows* windows)
    : config_(std::move(config)),
      shown_(ShownItems(config_)),
      plugins_(plugins),
      notifier_(notifier),
      windows_(windows) {
    connect(&notifier_, &StatusNotifier::activated, this, &TrayAgent::OnIconClicked);
    // Entry ids are slots plus one, so id 1 is slot 0. Id 0 would wrap to the largest uint64_t,
    // which CarryOut rejects.
    connect(&notifier_, &StatusNotifier::entryChosen, this,
            [this](int id) { CarryOut(uint64_t(id - 1), false); });
    connect(&notifier_, &StatusNotifier::menuAboutToShow, this, &TrayAgent::RefreshEntries);
}

TrayAgent::~TrayAgent() = default;

bool TrayAgent::Open() {
    try {
        // Both registrations share one try, so either failure returns before the notifier gets
        // entries or is published.
        dialog_ = platform::RegisterTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption);
        taskbarCreated_ = platform::RegisterWindowMessage(u"TaskbarCreated");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TrayAgent: the hidden dialog cannot be made: %s\n", error.what());
        return false;
    }
    // The dialog's native handle is watched as a readable descriptor, and each wake-up drains the
    // queue.
    readable_ = new QSocketNotifier(dialog_.NativeHandle(), QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &TrayAgent::ReadMessages);
    // Entries are set before Publish, so the first layout a panel requests already holds them.
    // Publish's result is ignored, and dialog messages are handled even without an icon.
    notifier_.SetEntries(Entries());
    notifier_.Publish();
    return true;
}

void TrayAgent::ReadMessages() {
    // Receive(0) keeps returning queued messages until none remain, so one notification handles a
    // burst of posts.
    while (auto message = dialog_.Receive(0))
        HandleMessage(*message);
}

void TrayAgent::HandleMessage(const platform::WindowMessage& message) {
    switch (message.message) {
        case kMsgSetIcon:
            // Any other lParam leaves the icon as it is.
            if (message.lParam == kTrayIconDefault) notifier_.SetIconName(kDefaultIconName);
            if (message.lParam == kTrayIconCofferOpen) notifier_.SetIconName(kCofferOpenIconName);
            return;
        case kMsgOpenWidget:
            // The widget opens only when neither window is open and the product is set up.
            // Otherwise the request is dropped, not queued.
            if (windows_ != nullptr && !windows_->IsWidgetOpen() && !windows_->IsTrayMenuOpen() &&
                IsSetUp())
                windows_->OpenWidget();
            return;
        case kMsgQuit:
            if (windows_ != nullptr) windows_->CloseAll();
            emit finished(0);
            return;
        case kMsgCarryOutSlot:
            // A non-zero lParam marks a choice made in the widget rather than in the tray menu.
            CarryOut(message.wParam, message.lParam != 0);
            return;
        case platform::kWmWtsSessionChange:
            plugins_.Notify(kNotifySessionChange, uintptr_t(message.wParam),
                            intptr_t(message.lParam));
            return;
        case kWmCommand:
            // Only IDOK and IDCANCEL end the loop, using that id as the exit code. Other commands
            // are ignored.
            if (message.wParam == uint64_t(IDOK) || message.wParam == uint64_t(IDCANCEL)) {
                if (windows_ != nullptr) windows_->CloseAll();
                emit finished(int(message.wParam));
            }
            return;
        default:
            // The registered message number is known only after Open. When it arrives, the item
            // registers with the watcher again.
            if (taskbarCreated_ != 0 && message.message == taskbarCreated_) notifier_.Reregister();
            return;
    }
}

void TrayAgent::OnIconClicked(int x, int y) {
    // Three outcomes. If set-up has not run, the wizard starts. If the product is otherwise not
    // ready, no window host exists or the widget is open, the click is ignored. Otherwise the
    // entries are refreshed and the tray menu opens at the click.
    const int ready = ProductUtility::IsReady(0);
    if (ready == ProductUtility::kSetupNotRun) {
        if (!StartProductProgram(u"SetupWizard.exe", u""))
            std::fprintf(stderr, "TrayAgent: the set-up wizard could not be started\n");
        return;
    }
    if (ready != ProductUtility::kReady || windows_ == nullptr || windows_->IsWidgetOpen()) return;
    RefreshEntries();
    // An open menu is closed first, so it reopens at the new position.
    if (windows_->IsTrayMenuOpen()) windows_->CloseAll();
    windows_->OpenTrayMenu(x, y);
}

void TrayAgent::CarryOut(uint64_t slot, bool widget) {
    // A slot must be within both the ten a window offers and the shown items. Example: with 4
    // shown items, slot 4 does nothing.
    if (slot >= kSlotCount || slot >= shown_.size()) return;
    if (windows_ != nullptr) windows_->CloseAll();
    const MenuItem& item = shown_[size_t(slot)];
    // Plug-ins get the address of the module's char16_t text held in shown_, not a copy.
    if (item.type != kItemNoNotify) {
        plugins_.Notify(widget ? kNotifyWidgetChoice : kNotifyMenuChoice,
                        reinterpret_cast<uintptr_t>(item.module.c_str()), 0);
    }
    // Items whose type is not a starting type stop after the notification.
    if (!IsStartingType(item.type)) return;
    if (!StartProductProgram(item.module, StartParameters(item.type))) {
        std::fprintf(stderr, "TrayAgent: %s was not started\n",
                     platform::WideToUtf8(item.module).c_str());
    }
}

std::u16string TrayAgent::TitleOf(const MenuItem& item) const {
    // Order: an item without a title gives its name, a TitleKey gives the language text, and
    // otherwise the library's TitleProc is used. Any missing piece falls back to the name.
    if (!HasTitle(item)) return item.name;
    if (!item.titleKey.empty()) return CAgent::LangText(item.titleKey);
    if (item.doProc.empty() || item.titleProc.empty()) return item.name;
    // The library is loaded on each call, and the title is copied into a std::u16string before
    // library goes out of scope.
    const platform::Module library = platform::Module::Load(item.doProc);
    auto* title = library ? library.EntryAs<TitleProc>(item.titleProc.c_str()) : nullptr;
    if (title == nullptr) return item.name;
    std::array<char16_t, kTitleSize> buffer{};
    title(buffer.data(), kTitleSize);
    // The last unit is forced to zero, so a TitleProc that fills all 260 units without a
    // terminator still yields a bounded string.
    buffer.back() = u'\0';
    return std::u16string(buffer.data());
}

std::vector<NotifierEntry> TrayAgent::Entries() const {
    std::vector<NotifierEntry> entries;
    const bool ready = IsSetUp();
    // Gives at most ten entries. Every entry's enabled state follows one set-up check taken per
    // call.
    for (size_t slot = 0; slot < shown_.size() && slot < kSlotCount; ++slot) {
        entries.push_back({int(slot + 1), QString::fromStdU16String(TitleOf(shown_[slot])), ready});
    }
    return entries;
}

void TrayAgent::RefreshEntries() {
    // UpdateEntry skips unchanged entries, so only real title or state changes are signalled. Ids
    // missing from the notifier's list are not added.
    for (const NotifierEntry& entry : Entries())
        notifier_.UpdateEntry(entry);
}

}  // namespace tarvos::trayagent
