// WizardProbe.dll: stand-in page modules, before checks and finish actions for the wizard's tests.
// Every call is noted in "record" of the folder WIZARD_PROBE_DIR names, one line a call. A page
// shows the frame "Probe_Page" with its name; its check answers the number in "<page>.check" of
// that folder (1 when there is none).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "page_contract.h"
#include "platform/text.h"
#include "uiframe/event_sink.h"
#include "uiframe/win_constants.h"
#include "uiframe/xwnd.h"

namespace {

using tarvos::setupwizard::WizardControlRef;

std::string ProbeFile(const std::string& name) {
    const char* folder = std::getenv("WIZARD_PROBE_DIR");
    return folder != nullptr ? std::string(folder) + "/" + name : std::string();
}

void Note(const std::string& line) {
    const std::string file = ProbeFile("record");
    if (!file.empty()) std::ofstream(file, std::ios::app) << line << "\n";
}

int Answer(const std::string& page) {
    std::ifstream file(ProbeFile(page + ".check"));
    int answer = 1;
    file >> answer;
    return answer;
}

class ProbePage : public XWnd, public CEventSink {};

// The page windows live as long as the module, as a real page's do.
std::unique_ptr<ProbePage>& PageWindow(int page) {
    static std::unique_ptr<ProbePage> windows[2];
    return windows[page];
}

int32_t Show(int page, const char* name, XWnd* wizard, const XRect* rect, int32_t command) {
    Note(std::string(name) + "_Show " + std::to_string(command));
    std::unique_ptr<ProbePage>& window = PageWindow(page);
    if (!window) {
        window = std::make_unique<ProbePage>();
        if (!window->Create(u"Probe_Page", wizard, nullptr, rect, WS_CHILD)) return 0;
        window->SetText(u"Probe_Page_Name", tarvos::platform::Utf8ToWide(name));
    }
    window->Show(command == SW_SHOW ? SW_SHOW : SW_HIDE);
    return 1;
}

}  // namespace

#define PROBE_API extern "C" __attribute__((visibility("default")))

// The exports of one stand-in page: <page>_Show, <page>_Check, <page>_Save.
#define PROBE_PAGE(page, slot)                                                                    \
    PROBE_API int32_t page##_Show(long, XWnd* wizard, const XRect* rect, const WizardControlRef*, \
                                  const WizardControlRef*, const WizardControlRef*,               \
                                  int32_t command) {                                              \
        return Show(slot, #page, wizard, rect, command);                                          \
    }                                                                                             \
    PROBE_API int32_t page##_Check() {                                                            \
        Note(#page "_Check");                                                                     \
        return Answer(#page);                                                                     \
    }                                                                                             \
    PROBE_API void page##_Save() {                                                                \
        Note(#page "_Save");                                                                      \
    }

PROBE_PAGE(PageA, 0)
PROBE_PAGE(PageB, 1)

PROBE_API int32_t Probe_Before() {
    Note("Probe_Before");
    return Answer("Before");
}
PROBE_API void Probe_Finish() {
    Note("Probe_Finish");
}
