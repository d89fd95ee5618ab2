#include "qt_result_opener.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/process.h"
#include "platform/win_error.h"

namespace tarvos::sealstub {

OpenOutcome QtResultOpener::OpenWithDesktop(const std::filesystem::path& file) {
    return OpenWithDesktopHandler(file);
}

void QtResultOpener::ChooseApplication(const std::filesystem::path& file) {
    const QString title =
        QStringLiteral("Open \"%1\" with").arg(QString::fromStdString(file.filename().string()));
    const QString program =
        QFileDialog::getOpenFileName(nullptr, title, QStringLiteral("/usr/bin"));
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) return;
    try {
        // Started directly with the file as its one argument, never through a shell.
        platform::StartProcess(program.toStdString(), {file.string()});
    } catch (const platform::SystemError&) {
        // The user's chosen program did not start; nothing was changed.
    }
}

}  // namespace tarvos::sealstub
