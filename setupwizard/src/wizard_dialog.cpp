/*
 * Drives the wizard through a 1-based page index. Index 1 is the welcome page, 2 to PageTotal()-1
 * are the configured pages (index minus 2 into the page list), and PageTotal() is the finish page.
 * Next, Back and Cancel clicks, Enter, Esc and session changes all go through OnNext, OnBack and
 * MayClose, which hide the current page before showing the next one. Configured pages are shown,
 * checked and saved by calling their exported procedures through PageModules. The welcome, finish
 * and title-bar sub-frames handle only their own controls and pass every event on to CEventSink.
 */
#include "wizard_dialog.h"

#include <exception>
#include <fstream>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "platform/window_messages.h"
#include "produtil/product_utility.h"
#include "ticket_service.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"

namespace tarvos::setupwizard {
namespace {

constexpr uint32_t kWizardStyle = 0x00CA0000;
// Top-level windows found by title; both are dialogs.
constexpr char16_t kDialogClass[] = u"#32770";
constexpr char16_t kTrayHiddenDialog[] = u"_TRV_HIDDER_DLG_";
constexpr char16_t kTrayAgentDialog[] = u"_TrayAgent_Dialog_";
constexpr char16_t kConsoleProgram[] = u"MgrConsole.exe";
constexpr char16_t kCofferConfigFile[] = u"Coffer.Config";

// Only platform::SystemError is swallowed, so a missing receiving window does not interrupt the
// save or finish path.
void Post(std::u16string_view title, uint32_t message) {
    try {
        platform::PostToTopLevelWindow(kDialogClass, title, message, 0, 0);
    } catch (const platform::SystemError&) {
        // Nobody listens: nothing to tell.
    }
}

// Makes the Coffer's set-up file in the drive set-up folder, keeping one that is there.
void TouchCofferConfig() {
    const std::u16string folder = ProductUtility::GetPath(ProductUtility::kDriveSetupFolder);
    if (folder.empty()) return;
    std::error_code error;
    // A failure to create the folder is ignored; the open below then fails without notice.
    std::filesystem::create_directories(platform::ToHostPath(folder), error);
    // Append mode creates the file when it is absent and leaves any existing content untouched;
    // the temporary stream closes at the end of the statement.
    std::ofstream(platform::ToHostPath(folder + kCofferConfigFile), std::ios::app);
}

std::u16string WithDefault(std::u16string_view key, std::u16string_view fallback) {
    std::u16string text = CAgent::LangText(key);
    // An empty translation, whether the key is missing or blank, falls back to the given text.
    return text.empty() ? std::u16string(fallback) : text;
}

}  // namespace

long CInitialWelcome::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                  int64_t param2) {
    if (event == uiframe::kEventCreate) {
        // Step n shows "n. " and the name of configured page n-1. With 3 pages, labels 4 and 5 are
        // cleared and hidden; with more than kWelcomeSteps pages, the extra pages get no label.
        for (int step = 1; step <= kWelcomeSteps; ++step) {
            const std::u16string label =
                u"Initial_Welcome_Step" + platform::Utf8ToWide(std::to_string(step));
            const size_t page = static_cast<size_t>(step - 1);
            if (page < config_.pages.size()) {
                SetText(label, platform::Utf8ToWide(std::to_string(step) + ". ") +
                                   CAgent::LangText(config_.pages[page].nameKey));
                ShowControl(label, true);
            } else {
                SetText(label, u"");
                ShowControl(label, false);
            }
        }
        AddCursorCtrl(u"Qarn_Tutorial");
    } else if (event == uiframe::kEventClick && control == u"Qarn_Tutorial") {
        ProductUtility::OpenFlash();
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

long CInitialFinish::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                 int64_t param2) {
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

long CTpLDialogIW::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                               int64_t param2) {
    if (event == uiframe::kEventClick && control == u"Help") {
        ProductUtility::OpenHelp(u"Initial_Wizard");
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

CInitialDialog::CInitialDialog(WizardHost& host)
    : host_(host), modules_(host_.config.pages, host_.moduleFolder), welcome_(host_.config) {}

CInitialDialog::~CInitialDialog() = default;

long CInitialDialog::Run() {
    const std::u16string title = ProductUtility::GetName(ProductUtility::kProductName, false);
    const long end = DoModal(kDialogFrame, nullptr, title.c_str(), nullptr, kWizardStyle);
    // Page modules stay loaded for the whole modal run, because pages are shown, checked and saved
    // across many steps; they are released only after DoModal returns.
    modules_.FreeAll();
    return end;
}

bool CInitialDialog::Create() {
    titleBar_.Attach(*this, kTitleBarPage);
    titleBar_.ShowControl(u"Home", false);  // the title bar's other button, the master password's
    titleBar_.AddCursorCtrl(u"Help");
    const XRect rect = GetControlRect(u"Rect_Initial_Dialog");
    // A missing or empty layout rectangle keeps the default 500 by 330 rectangle at the origin.
    if (rect.right > rect.left && rect.bottom > rect.top) pageRect_ = rect;
    index_ = 1;
    ShowControl(back_.control, false);
    ShowControl(next_.control, true);
    EnableControl(next_.control, true);
    ShowControl(cancel_.control, true);
    if (!welcome_.Create(kWelcomeFrame, this, nullptr, &pageRect_, WS_CHILD | WS_VISIBLE)) {
        return false;
    }
    const std::u16string icon =
        ProductUtility::GetPath(ProductUtility::kImageFolder, u"Application.ico");
    if (!icon.empty()) SetIcon(icon);
    SetFocus(next_.control);
    return true;
}

void CInitialDialog::InstallError() {
    const std::u16string text = CAgent::LangText(u"InstallError");
    MessageBoxW(GetHandle(), text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

void CInitialDialog::ShowConfiguredPage(size_t page, bool show) {
    // Showing loads the module on demand, but hiding never loads one: a page that was never shown
    // has nothing to hide, and no error box appears for it.
    const platform::Module* module = show ? modules_.Load(page) : modules_.Loaded(page);
    if (module == nullptr) {
        if (show) InstallError();
        return;
    }
    auto* proc = module->EntryAs<PageShowProc>(host_.config.pages[page].showProc.c_str());
    if (proc == nullptr) {
        InstallError();
        return;
    }
    proc(GetHandle(), this, &pageRect_, &back_, &next_, &cancel_, show ? SW_SHOW : SW_HIDE);
}

void CInitialDialog::ShowPage(int index, bool show) {
    if (index == 1) {
        welcome_.Show(show ? SW_SHOW : SW_HIDE);
        if (show) {
            ShowControl(back_.control, false);
            ShowControl(next_.control, true);
            EnableControl(next_.control, true);
            ShowControl(cancel_.control, true);
            SetFocus(next_.control);
        } else {
            // This runs on every Next from the welcome page, including after the person has come
            // back to it with Back; steps are dropped when there is no logger.
            for (const std::string& step : EnsureTicketService())
                if (host_.log != nullptr) host_.log->Info(step);
        }
    } else if (index == PageTotal()) {
        if (!show) {
            finish_.Show(SW_HIDE);
            return;
        }
        // The finish frame is created the first time it is reached, and reused after that.
        if (!finish_.IsWindow()) {
            finish_.Create(kFinishFrame, this, nullptr, &pageRect_, WS_CHILD | WS_VISIBLE);
        }
        finish_.Show(SW_SHOW);
        ShowControl(back_.control, false);
        ShowControl(next_.control, false);
        // On the finish page Cancel is the only button left, and it is relabelled Finish, so
        // pressing it leads through MayClose to FinishWizard.
        EnableControl(cancel_.control, true);
        SetText(cancel_.control, WithDefault(u"Initial_btn_Finish", u"Finish"));
        SetFocus(cancel_.control);
        TouchCofferConfig();
    } else {
        if (show) {
            // The page decides from here on: it may disable Next until its input is complete.
            ShowControl(back_.control, true);
            EnableControl(back_.control, true);
            ShowControl(next_.control, true);
            EnableControl(next_.control, true);
            ShowControl(cancel_.control, true);
        }
        // For example, with 3 configured pages, indexes 2 to 4 are pages 0 to 2, and index 5 is
        // the finish page.
        ShowConfiguredPage(static_cast<size_t>(index - 2), show);
    }
}

bool CInitialDialog::CheckPage(size_t page) {
    const platform::Module* module = modules_.Loaded(page);
    // If the page's module failed to load when it was shown, the check fails and Next cannot leave
    // the page; Cancel remains the way out.
    if (module == nullptr) return false;
    auto* proc = module->EntryAs<PageCheckProc>(host_.config.pages[page].checkProc.c_str());
    if (proc == nullptr) {
        InstallError();
        return false;
    }
    return proc() != 0;
}

void CInitialDialog::SaveSequence() {
    if (host_.log != nullptr) host_.log->Info("CInitialDialog::SaveData Start");
    if (host_.releaseInstanceMutex) host_.releaseInstanceMutex();
    for (size_t page = 0; page < host_.config.pages.size(); ++page) {
        // Load rather than Loaded, so that a page the person never reached is still loaded and its
        // save procedure runs.
        const platform::Module* module = modules_.Load(page);
        // A page whose module cannot be loaded, or whose save procedure is not exported, is
        // skipped silently.
        if (module == nullptr) continue;
        if (auto* save = module->EntryAs<PageSaveProc>(host_.config.pages[page].saveProc.c_str())) {
            save();
        }
    }
    // A failed DoSetup is only logged; the tray is still notified, and the wizard still moves on
    // to the finish page.
    if (!ProductUtility::DoSetup() && host_.log != nullptr) {
        host_.log->Error("the set-up could not be recorded");
    }
    Post(kTrayHiddenDialog, kSetupDoneMessage);
}

void CInitialDialog::OnNext() {
    // busy_ turns away a Next that arrives while a check or the save sequence is still running,
    // such as a click delivered by a page procedure.
    if (busy_ || index_ >= PageTotal()) return;
    busy_ = true;
    try {
        // A page's check must pass before anything is saved: a refused page stays as it is.
        bool passed = index_ == 1 || CheckPage(static_cast<size_t>(index_ - 2));
        // The save sequence runs when moving from the last configured page to the finish page.
        // With no configured pages, PageTotal() is 2, so it runs on Next from the welcome page.
        if (passed && index_ + 1 == PageTotal()) SaveSequence();
        if (passed) {
            ShowPage(index_, false);
            ++index_;
            ShowPage(index_, true);
        }
    } catch (const std::exception& error) {
        if (host_.log != nullptr) host_.log->Error(std::string("Next failed: ") + error.what());
    }
    busy_ = false;
}

void CInitialDialog::OnBack() {
    // Back never leaves the finish page, and on the welcome page there is no earlier page to
    // return to.
    if (busy_ || index_ <= 1 || OnFinishPage()) return;
    ShowPage(index_, false);
    --index_;
    ShowPage(index_, true);
}

bool CInitialDialog::MayClose() {
    // Once a close has been allowed, later requests pass without asking again or repeating the
    // finish work.
    if (finished_) return true;
    // A forced close, set by a session change, skips both the question and the finish work.
    if (!forcedClose_) {
        const bool cancelEnabled = IsControlEnabled(cancel_.control);
        // When a page has disabled both Cancel and Next, the close request is refused without
        // asking.
        if (!cancelEnabled && !IsControlEnabled(next_.control)) return false;
        // Only a Yes answer lets an early close go on, and nothing else is done for it.
        if (!OnFinishPage()) {
            const std::u16string text = CAgent::LangText(u"ExitConfirm");
            if (MessageBoxW(GetHandle(), text.c_str(), nullptr, MB_YESNO | MB_ICONQUESTION) !=
                IDYES) {
                return false;
            }
        } else if (!cancelEnabled) {
            return false;
        } else {
            // Closing on the finish page while Cancel (shown as Finish) is enabled is the normal
            // end; finished_ makes the finish work run only once.
            FinishWizard();
        }
    }
    titleBar_.Detach();
    finished_ = true;
    return true;
}

void CInitialDialog::FinishWizard() {
    Post(kTrayAgentDialog, kWizardFinishedMessage);
    // GetCheck is asked only after IsWindow, so a finish frame that was never created counts as
    // unchecked.
    if (finish_.IsWindow() && finish_.GetCheck(u"launchVxCons")) {
        const std::u16string console =
            ProductUtility::GetPath(ProductUtility::kProductFolder) + kConsoleProgram;
        try {
            platform::ShellExecuteProgram(console, u"");
            if (host_.log != nullptr) host_.log->Info("the console was started");
        } catch (const platform::SystemError& error) {
            if (host_.log != nullptr) {
                host_.log->Error(std::string("the console could not start: ") + error.what());
            }
        }
    }
    // Finish actions run after the console attempt, whether or not the console started.
    RunFinishActions(host_.config.finishActions, host_.moduleFolder);
}

void CInitialDialog::RequestClose() {
    if (MayClose()) EndDialog(IDCANCEL);
}

long CInitialDialog::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                 int64_t param2) {
    if (event == uiframe::kEventCreate) {
        return Create() ? 0 : 1;
    }
    if (event == uiframe::kEventCloseRequest) {
        // For a close request, 1 means the close may go ahead, which is the opposite sense of the
        // create answer above.
        return MayClose() ? 1 : 0;
    }
    if (event == uiframe::kEventClick) {
        if (control == next_.control) {
            OnNext();
        } else if (control == back_.control) {
            OnBack();
        } else if (control == cancel_.control) {
            RequestClose();
        }
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void CInitialDialog::OnEnter() {
    // Elsewhere Enter acts as Next only while Next is visible and enabled, so a page that disabled
    // Next also blocks Enter.
    if (OnFinishPage()) {
        RequestClose();
    } else if (IsControlEnabled(next_.control) && IsControlVisible(next_.control)) {
        OnNext();
    }
}

void CInitialDialog::OnEsc() {
    RequestClose();
}

void CInitialDialog::OnSessionChange(int code, int sessionId) {
    if (host_.log != nullptr) {
        host_.log->Info("session change " + std::to_string(code) + " of session " +
                        std::to_string(sessionId) + ": the wizard ends");
    }
    forcedClose_ = true;
    // With forcedClose_ set, MayClose only detaches the title bar and marks the wizard finished;
    // its answer is ignored because the dialog ends in any case.
    MayClose();
    EndDialog(IDCANCEL);
}

}  // namespace tarvos::setupwizard
