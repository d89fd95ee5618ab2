#include "uiframe/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <utility>
#include <vector>

#include "message_box_buttons.h"
#include "produtil/product_utility.h"
#include "uiframe/gui_thread.h"
#include "uiframe/window_handles.h"

namespace {

QString Caption(const char16_t* caption) {
    if (caption != nullptr && caption[0] != u'\0') return QString::fromStdU16String(caption);
    return QString::fromStdU16String(ProductUtility::GetName(ProductUtility::kProductName, false));
}

QMessageBox::Icon IconOf(uint32_t type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QString IconName(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Critical:
            return QStringLiteral("Error");
        case QMessageBox::Question:
            return QStringLiteral("Question");
        case QMessageBox::Warning:
            return QStringLiteral("Warning");
        default:
            return QStringLiteral("Information");
    }
}

// The answer Esc and the window's close button give; 0 where the box cannot be dismissed so.
int EscapeAnswer(uint32_t buttons) {
    switch (buttons) {
        case MB_OK:
            return IDOK;
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        default:
            return 0;
    }
}

int ShowBox(long owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    QMessageBox box(uiframe::WindowOf(owner));
    box.setWindowTitle(Caption(caption));
    box.setText(text != nullptr ? QString::fromStdU16String(text) : QString());
    box.setTextFormat(Qt::PlainText);
    box.setIcon(IconOf(type));
    uiframe::PrepareMessageBox(box);

    uint32_t buttons = type & 0x0F;
    std::vector<int> ids = uiframe::ButtonsOf(buttons);
    if (ids.empty()) ids = {IDOK};
    std::vector<QPushButton*> made;
    // Every button has the same role, so they stay in the Win32 order and Qt guesses no escape
    // button of its own (a Yes/No box cannot be dismissed with Esc).
    for (int id : ids) {
        QPushButton* button = box.addButton(uiframe::ButtonLabel(id), QMessageBox::ActionRole);
        button->setProperty(uiframe::kButtonIdProperty, id);
        // Named by their Win32 control IDs (IDOK is 1, ...), as dialogs' controls are.
        button->setObjectName(QString::number(id));
        made.push_back(button);
    }
    size_t defaultIndex = (type >> 8) & 0x0F;
    box.setDefaultButton(made[defaultIndex < made.size() ? defaultIndex : 0]);
    int escape = EscapeAnswer(buttons);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == escape) box.setEscapeButton(made[i]);
    }
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) return escape != 0 ? escape : IDCANCEL;
    return clicked->property(uiframe::kButtonIdProperty).toInt();
}

}  // namespace

namespace uiframe {

void PrepareMessageBox(QMessageBox& box) {
    box.setObjectName(QStringLiteral("MessageBox"));
    // The icon says what kind of message this is; accessibility clients hear it too.
    if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        icon != nullptr && box.icon() != QMessageBox::NoIcon) {
        icon->setAccessibleName(IconName(box.icon()));
    }
}

}  // namespace uiframe

int MessageBoxW(long owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
    int answer = 0;
    uiframe::RunOnGuiThread([&] { answer = ShowBox(owner, text, caption, type); });
    return answer;
}
