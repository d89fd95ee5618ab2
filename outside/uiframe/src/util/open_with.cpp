#include "uiframe/open_with.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/process.h"
#include "platform/win_error.h"

namespace uiframe {

void OpenWithChosenProgram(const std::filesystem::path& file) {
    const QString title =
        QStringLiteral("Open \"%1\" with").arg(QString::fromStdString(file.filename().string()));
    const QString program =
        QFileDialog::getOpenFileName(nullptr, title, QStringLiteral("/usr/bin"));
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) return;
    try {
        tarvos::platform::StartProcess(program.toStdString(), {file.string()});
    } catch (const tarvos::platform::SystemError&) {
        // The chosen program did not start; nothing was changed.
    }
}

}  // namespace uiframe
