/*
 * Implements StubMessages with Qt message boxes. Every box goes through Show, which applies the
 * shared preparation, keeps the box above other windows and blocks until it is answered. Warnings
 * and questions carry the fixed caption "Tarvos"; hints carry the caller's caption and no icon.
 */
#include "qt_stub_messages.h"

#include <QMessageBox>

#include "uiframe/message_box.h"

namespace tarvos::sealstub {
namespace {

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

int Show(QMessageBox::Icon icon, std::u16string_view caption, std::u16string_view text,
         QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ToQString(caption), ToQString(text), buttons);
    uiframe::PrepareMessageBox(box);
    // Application-modal, so no other window of the stub takes input while the box is open.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec();
}

}  // namespace

void QtStubMessages::Warn(std::u16string_view text) {
    Show(QMessageBox::Warning, u"Tarvos", text, QMessageBox::Ok);
}

bool QtStubMessages::Ask(std::u16string_view text) {
    // Any result other than Yes, including closing the box, counts as no.
    return Show(QMessageBox::Warning, u"Tarvos", text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void QtStubMessages::ShowHint(std::u16string_view text, std::u16string_view caption) {
    Show(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

}  // namespace tarvos::sealstub
