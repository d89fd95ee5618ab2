#include "uiframe/open_with.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/process.h"
#include "platform/win_error.h"

namespace uiframe {

void OpenWithChosenProgram(const std::filesystem::path& file) {
    const QString title =
        QStringLiteral("Open \"%1\" with").arg(QString::fromStdString(file.filename().string()));
    // Qt's own dialog, so that it is one of the program's windows ("OpenWith") for the automation
    // channel and the accessibility tools alike.
    QFileDialog dialog(nullptr, title, QStringLiteral("/usr/bin"));
    dialog.setObjectName(QStringLiteral("OpenWith"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isExecutable()) return;
    try {
        tarvos::platform::StartProcess(chosen.first().toStdString(), {file.string()});
    } catch (const tarvos::platform::SystemError&) {
        // The chosen program did not start; nothing was changed.
    }
}

}  // namespace uiframe
