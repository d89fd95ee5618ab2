#pragma once
// The wizard window (frame "Initial_Dialog"): a fixed welcome page, the configured pages and a
// fixed finish page shown one at a time as child windows in the page rectangle, with Back, Next
// and Cancel below them.
//
// Leaving the welcome page makes sure the ticket service runs and starts at boot. Leaving the last
// configured page, once its check passed, runs the save sequence: every page's save procedure,
// the product's set-up mark (ProductUtility::DoSetup) and the tray's notice. Closing the finish
// page starts the console when asked and runs the finish actions. Closing any earlier page asks
// first and changes nothing more, so a later run starts over where this one left.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "logutil/logger_manager.h"
#include "page_contract.h"
#include "page_modules.h"
#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"
#include "wizard_config.h"

namespace tarvos::setupwizard {

inline constexpr char16_t kDialogFrame[] = u"Initial_Dialog";
inline constexpr char16_t kWelcomeFrame[] = u"Initial_Welcome";
inline constexpr char16_t kFinishFrame[] = u"Initial_Finish";
inline constexpr char16_t kTitleBarPage[] = u"Tp_L_Dialog";
inline constexpr int kWelcomeSteps = 5;
// Posted to the tray's hidden dialog once the set-up is recorded, and to "_TrayAgent_Dialog_" when
// the wizard is finished.
inline constexpr uint32_t kSetupDoneMessage = 0xA007;
inline constexpr uint32_t kWizardFinishedMessage = 0xA010;

class CInitialWelcome : public XWnd, public CEventSink {
public:
    explicit CInitialWelcome(const WizardConfig& config) : config_(config) {}
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;

private:
    const WizardConfig& config_;
};

class CInitialFinish : public XWnd, public CEventSink {
public:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
};

// The title bar's sub-frame: the help button.
class CTpLDialogIW : public XWnd, public CEventSink {
public:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
};

struct WizardHost {
    WizardConfig config;
    std::filesystem::path moduleFolder;
    CLoggerManager* log = nullptr;
    // Gives up the wizard's instance mutex (the save sequence does, so that a new wizard may run).
    std::function<void()> releaseInstanceMutex;
};

class CInitialDialog : public XWnd, public CEventSink {
public:
    explicit CInitialDialog(WizardHost& host);
    ~CInitialDialog() override;

    // Runs the wizard modally; its end value.
    long Run();

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;
    void OnSessionChange(int code, int sessionId) override;

private:
    bool Create();
    int PageTotal() const { return static_cast<int>(host_.config.pages.size()) + 2; }
    bool OnFinishPage() const { return index_ == PageTotal(); }
    void ShowPage(int index, bool show);
    void ShowConfiguredPage(size_t page, bool show);
    bool CheckPage(size_t page);
    void OnNext();
    void OnBack();
    void SaveSequence();
    // Asks the dialog to end: true when it may (the finish work is done then).
    bool MayClose();
    void RequestClose();
    void FinishWizard();
    void InstallError();

    WizardHost& host_;
    PageModules modules_;
    CInitialWelcome welcome_;
    CInitialFinish finish_;
    CTpLDialogIW titleBar_;
    WizardControlRef back_{this, u"btn_Back"};
    WizardControlRef next_{this, u"btn_Next"};
    WizardControlRef cancel_{this, u"btn_Cancel"};
    XRect pageRect_{0, 0, 500, 330};
    int index_ = 1;
    bool busy_ = false;
    bool forcedClose_ = false;
    bool finished_ = false;
};

}  // namespace tarvos::setupwizard
