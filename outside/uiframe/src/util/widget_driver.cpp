#include "uiframe/widget_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QSaveFile>
#include <QSlider>
#include <QTreeWidget>
#include <QVariant>

#include "message_box_buttons.h"
#include "uiframe/win_constants.h"

namespace uiframe {
namespace {

// Property UiFrame sets on a page container: the frame it hosts.
constexpr char kPageFrameProperty[] = "uiframe_frame";
// Property UiFrame sets on a control: its text as written, before mnemonics are processed.
constexpr char kRawTextProperty[] = "uiframe_text";

QString Unusable(QWidget* control) {
    if (!control->isVisibleTo(control->window()) || !control->window()->isVisible()) {
        return QStringLiteral("control is hidden");
    }
    if (!control->isEnabled()) return QStringLiteral("control is disabled");
    return {};
}

bool HoldsPage(QWidget* window, const QString& frame) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property(kPageFrameProperty).toString() == frame) return true;
    }
    return false;
}

int StandardButtonId(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
        case QMessageBox::Close:
            return IDCANCEL;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return 0;
    }
}

int ButtonId(QMessageBox* box, QAbstractButton* button) {
    QVariant id = button->property(kButtonIdProperty);
    if (id.isValid()) return id.toInt();
    return StandardButtonId(box->standardButton(button));
}

QString IconName(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Information:
            return QStringLiteral("information");
        case QMessageBox::Warning:
            return QStringLiteral("warning");
        case QMessageBox::Critical:
            return QStringLiteral("error");
        case QMessageBox::Question:
            return QStringLiteral("question");
        default:
            return QStringLiteral("none");
    }
}

int KeyCode(const QString& key) {
    static const std::pair<const char*, int> kKeys[] = {
        {"Enter", Qt::Key_Return}, {"Esc", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
        {"Space", Qt::Key_Space},  {"Up", Qt::Key_Up},      {"Down", Qt::Key_Down}};
    for (const auto& [name, code] : kKeys) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return code;
    }
    return 0;
}

void SendKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace

QEvent::Type SessionChangeEvent::EventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
}

SessionChangeEvent::SessionChangeEvent(int code, int sessionId)
    : QEvent(EventType()), code_(code), sessionId_(sessionId) {}

QStringList WidgetDriver::WindowNames() {
    QStringList names;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->objectName().isEmpty()) names << window->objectName();
    }
    return names;
}

QWidget* WidgetDriver::FindWindow(const QString& name) {
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (window->objectName() == name || HoldsPage(window, name)) {
            // The active window wins over others of the same name.
            if (window == QApplication::activeWindow()) return window;
            found = window;
        }
    }
    return found;
}

QWidget* WidgetDriver::FindControl(QWidget* window, const QString& control) {
    if (window == nullptr || control.isEmpty()) return nullptr;
    return window->findChild<QWidget*>(control);
}

QString WidgetDriver::CheckInput(QWidget* control, InputKind kind) {
    if (QString unusable = Unusable(control); !unusable.isEmpty()) return unusable;
    if (kind == kClickInput) {
        return qobject_cast<QAbstractButton*>(control) ? QString()
                                                       : QStringLiteral("control is no button");
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->isReadOnly() ? QStringLiteral("edit is read-only") : QString();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) return {};
    return QStringLiteral("control takes no text");
}

QString WidgetDriver::CheckSelect(QWidget* control, int index) {
    if (QString unusable = Unusable(control); !unusable.isEmpty()) return unusable;
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return index >= 0 && index < combo->count() ? QString() : QStringLiteral("no such entry");
    }
    if (auto* list = qobject_cast<QTreeWidget*>(control)) {
        return index >= 0 && index < list->topLevelItemCount() ? QString()
                                                               : QStringLiteral("no such row");
    }
    return QStringLiteral("control has no entries");
}

QString WidgetDriver::CheckKey(const QString& key) {
    return KeyCode(key) != 0 ? QString() : QStringLiteral("unknown key");
}

QString WidgetDriver::SetText(QWidget* control, const QString& text) {
    if (QString error = CheckInput(control, kTextInput); !error.isEmpty()) return error;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // As a user's paste: the edit keeps what its limit and validator let in.
        edit->clear();
        edit->insert(text);
        return {};
    }
    qobject_cast<QComboBox*>(control)->setEditText(text);
    return {};
}

QString WidgetDriver::TypeText(QWidget* control, const QString& text) {
    if (QString error = CheckInput(control, kTextInput); !error.isEmpty()) return error;
    control->window()->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
    for (QChar c : text)
        SendKey(control, 0, QString(c));
    return {};
}

QString WidgetDriver::Click(QWidget* control) {
    if (QString error = CheckInput(control, kClickInput); !error.isEmpty()) return error;
    qobject_cast<QAbstractButton*>(control)->click();
    return {};
}

QString WidgetDriver::PressKey(QWidget* window, const QString& key) {
    int code = KeyCode(key);
    if (code == 0) return QStringLiteral("unknown key");
    if (!window->isVisible()) return QStringLiteral("window is hidden");
    window->activateWindow();
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    SendKey(target, code, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
    return {};
}

QString WidgetDriver::Select(QWidget* control, int index) {
    if (QString error = CheckSelect(control, index); !error.isEmpty()) return error;
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setCurrentIndex(index);
        // A user's choice is reported as one, whether or not the entry changed.
        emit combo->activated(index);
        return {};
    }
    auto* list = qobject_cast<QTreeWidget*>(control);
    list->setCurrentItem(list->topLevelItem(index));
    return {};
}

QString WidgetDriver::Screenshot(QWidget* window, const QString& path) {
    if (!QDir::isAbsolutePath(path)) return QStringLiteral("path is not absolute");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + path;
    if (!window->grab().save(&file, "PNG")) return QStringLiteral("cannot encode the picture");
    if (!file.commit()) return QStringLiteral("cannot write ") + path;
    return {};
}

std::optional<QString> WidgetDriver::Text(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (edit->echoMode() != QLineEdit::Normal) {
            return QString(edit->text().size(), QChar(0x25CF));  // what the screen shows
        }
        return edit->text();
    }
    QVariant raw = control->property(kRawTextProperty);
    if (raw.isValid()) return raw.toString();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* list = qobject_cast<QTreeWidget*>(control)) {
        QTreeWidgetItem* item = list->currentItem();
        if (item == nullptr || !item->isSelected()) return QString();
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells << item->text(column);
        return cells.join(QLatin1Char('\t'));
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        return QString::number(slider->value());
    }
    if (auto* bar = qobject_cast<QProgressBar*>(control)) return QString::number(bar->value());
    if (auto* box = qobject_cast<QMessageBox*>(control)) return box->text();
    if (control->isWindow()) return control->windowTitle();
    return std::nullopt;
}

std::optional<int> WidgetDriver::Selection(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    if (auto* list = qobject_cast<QTreeWidget*>(control)) {
        QTreeWidgetItem* item = list->currentItem();
        return item != nullptr && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        return button->isChecked() ? 1 : 0;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return slider->value();
    if (auto* bar = qobject_cast<QProgressBar*>(control)) return bar->value();
    return std::nullopt;
}

QWidget* WidgetDriver::CurrentMessageBox() {
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMessageBox*>(window) != nullptr) {
            if (window == QApplication::activeModalWidget()) return window;
            found = window;
        }
    }
    return found;
}

std::optional<MessageBoxInfo> WidgetDriver::ReadMessageBox(QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) return std::nullopt;
    MessageBoxInfo info;
    info.text = box->text();
    info.caption = box->windowTitle();
    info.icon = IconName(box->icon());
    for (QAbstractButton* button : box->buttons())
        info.buttons.push_back(ButtonId(box, button));
    return info;
}

QString WidgetDriver::AnswerMessageBox(QWidget* widget, int id) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) return QStringLiteral("no message box");
    for (QAbstractButton* button : box->buttons()) {
        if (ButtonId(box, button) == id) {
            button->click();
            return {};
        }
    }
    return QStringLiteral("the message box has no button ") + QString::number(id);
}

}  // namespace uiframe
