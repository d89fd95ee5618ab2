// SealStub.exe: run with a self-decrypting file's path (by the file's handler or by hand), asks
// for its password and writes the decrypted file next to it.

#include <QApplication>
#include <iostream>

#include "authgate_authenticator.h"
#include "automatic_authentication.h"
#include "maker_site.h"
#include "platform/process.h"
#include "platform/ui_language.h"
#include "platform/win_error.h"
#include "qt_result_opener.h"
#include "qt_stub_messages.h"
#include "restricted_account.h"
#include "stub_dialog.h"
#include "stub_startup.h"
#include "stub_texts.h"
#include "uiframe/automation.h"

namespace {

// Exit code returned when the program is not given exactly one argument after its own path.
constexpr int kExitUsage = 2;

// Runs when the dialog's banner is pressed; a SystemError from the shell is swallowed, so a click
// on the banner never ends the program.
void OpenMakerSite() {
    try {
        tarvos::platform::ShellOpen(tarvos::sealstub::MakerSite(), {});
    } catch (const tarvos::platform::SystemError&) {
        // No desktop handler: the banner does nothing.
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvos::sealstub;
    QApplication application(argc, argv);
    uiframe::EnableUiAutomation();
    const QStringList arguments = QApplication::arguments();
    // QApplication::arguments() includes the program's own path, so a size of two means exactly
    // one file argument.
    if (arguments.size() != 2) {
        std::cerr << "usage: SealStub.exe SELF-DECRYPTING-FILE\n";
        return kExitUsage;
    }
    QtStubMessages messages;
    QtResultOpener opener;
    // The language index is chosen once from the user's default UI language and passed to every
    // text the stub shows.
    const int32_t language = LanguageIndexOf(tarvos::platform::GetUserDefaultUILanguage());
    StubModule module;
    try {
        module = ModuleFromArgument(arguments[1].toStdString());
    } catch (const tarvos::platform::SystemError&) {
        messages.Warn(StubText(TextId::kSystemFailure, language));
        return kExitOk;
    }
    const StubContext context{module, language, messages, opener};
    AuthGateAuthenticator authenticator;
    // The dialog step builds a StubDialog on the context handed to it and blocks in exec() until
    // the dialog closes.
    const StartupSteps steps{authenticator,
                             [](const StubContext& c) {
                                 StubDialog dialog(c, OpenMakerSite);
                                 dialog.exec();
                             },
                             IsRestrictedAccount};
    // Whatever RunStub returns becomes the process's exit code.
    return RunStub(context, steps);
}
