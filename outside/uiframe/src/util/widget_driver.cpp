/*
 * Inspects and drives Qt widgets for an automation channel. It finds top-level windows and their
 * controls, reads text, selections and message boxes, performs clicks, typing, key presses and
 * selections, and checks shown controls for clipped text and low colour contrast. Controls are the
 * widgets RoleOf gives a role, collected by ControlWidgets in child order; ControlId names each
 * one by object name, or by class and position among unnamed controls of that class, so every
 * query numbers them alike. Each action runs a Check method first and returns its error text,
 * where an empty string means success. Message-box buttons are identified by the answer that
 * MessageBoxW stores on them, else by their standard button.
 */
#include "uiframe/widget_driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <QVariant>
#include <algorithm>
#include <functional>

#include "message_box_buttons.h"
#include "uiframe/color_scheme.h"
#include "uiframe/win_constants.h"

namespace uiframe {
namespace {

// Property UiFrame sets on a page container: the frame it hosts.
constexpr char kPageFrameProperty[] = "uiframe_frame";
// Property UiFrame sets on a control: its text as written, before mnemonics are processed.
constexpr char kRawTextProperty[] = "uiframe_text";

// Gives the reason a control cannot take input, or an empty string. Hidden is tested before
// disabled, so a hidden, disabled control reports hidden. isVisibleTo covers hidden ancestors but
// not the window itself, which is tested separately.
QString Unusable(QWidget* control) {
    if (!control->isVisibleTo(control->window()) || !control->window()->isVisible()) {
        return QStringLiteral("control is hidden");
    }
    if (!control->isEnabled()) return QStringLiteral("control is disabled");
    return {};
}

// Searches descendants at any depth, so a window answers to the frame of any page it hosts;
// FindWindow relies on this.
bool HoldsPage(QWidget* window, const QString& frame) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property(kPageFrameProperty).toString() == frame) return true;
    }
    return false;
}

// Close counts as Cancel, and standard buttons with no matching answer give 0.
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

// Buttons made by MessageBoxW carry their answer as a property; buttons of other boxes are mapped
// from their standard-button value.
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

// Matches names without regard to case, so "esc" gives Key_Escape; 0 means unknown, which CheckKey
// and PressKey test for.
int KeyCode(const QString& key) {
    static const std::pair<const char*, int> kKeys[] = {
        {"Enter", Qt::Key_Return},    {"Esc", Qt::Key_Escape},  {"Tab", Qt::Key_Tab},
        {"BackTab", Qt::Key_Backtab}, {"Space", Qt::Key_Space}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down}};
    for (const auto& [name, code] : kKeys) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return code;
    }
    return 0;
}

// A press and then a release, each delivered at once with sendEvent, so the target has handled
// both before this returns.
void SendKey(QWidget* target, int key, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// What a control is, as its role in the channel's answers; empty for widgets that are no control
// of their own (containers, rules).
QString RoleOf(QWidget* widget) {
    // A label showing a pixmap or picture is a "picture". Checks and radios are QAbstractButtons
    // too, so they must be tested before the generic button case.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->pixmap().isNull() && label->picture().isNull() ? QStringLiteral("label")
                                                                     : QStringLiteral("picture");
    }
    if (qobject_cast<QCheckBox*>(widget)) return QStringLiteral("check");
    if (qobject_cast<QRadioButton*>(widget)) return QStringLiteral("radio");
    if (qobject_cast<QAbstractButton*>(widget)) return QStringLiteral("button");
    // Any echo mode other than Normal (Password, NoEcho, PasswordEchoOnEdit) counts as a password
    // field.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->echoMode() == QLineEdit::Normal ? QStringLiteral("edit")
                                                     : QStringLiteral("password");
    }
    if (qobject_cast<QComboBox*>(widget)) return QStringLiteral("combo");
    if (qobject_cast<QAbstractItemView*>(widget)) return QStringLiteral("list");
    if (qobject_cast<QAbstractSlider*>(widget)) return QStringLiteral("slider");
    if (qobject_cast<QProgressBar*>(widget)) return QStringLiteral("progress");
    return {};
}

// The controls of a window in focus-chain order; the widgets inside a control (a combo box's
// edit, a list's scroll bars) are not controls of their own.
std::vector<QWidget*> ControlWidgets(QWidget* window) {
    std::vector<QWidget*> controls;
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            // Child windows such as dialogs are skipped here; they are reached as top-level
            // windows of their own.
            if (widget == nullptr || widget->isWindow()) continue;
            // A widget with a role is not descended into, so a combo box's inner edit never
            // appears as a control.
            if (!RoleOf(widget).isEmpty()) {
                controls.push_back(widget);
            } else {
                walk(widget);
            }
        }
    };
    walk(window);
    return controls;
}

// With unnamed QLineEdits A, B and C in that order, B gets "QLineEdit#1". Only unnamed controls of
// exactly the same class are counted, because metaObject must be equal, so a subclass is numbered
// on its own.
QString ControlId(QWidget* window, QWidget* control) {
    if (!control->objectName().isEmpty()) return control->objectName();
    int position = 0;
    for (QWidget* other : ControlWidgets(window)) {
        if (other == control) break;
        if (other->objectName().isEmpty() && other->metaObject() == control->metaObject())
            ++position;
    }
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('#') +
           QString::number(position);
}

bool Shown(QWidget* control) {
    return control->isVisibleTo(control->window());
}

// Compares the size the text needs with the room the style gives it; labels, buttons and combo
// boxes are measured, and any other control is never reported.
bool Clipped(QWidget* control) {
    const QFontMetrics metrics = control->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty()) return false;
        // The margin is taken off each side of the contents rectangle.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        // A very tall box lets wrapped text grow downward, so the width binds the layout and
        // wrapped overflow shows up as extra height.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, label->text());
        return needed.width() > room.width() || needed.height() > room.height();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // Mnemonic ampersands are not drawn, so "&Yes" is measured as "Yes".
        const QString caption = WidgetDriver::WithoutMnemonics(button->text());
        if (caption.isEmpty()) return false;
        QStyleOptionButton option;
        option.initFrom(button);
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
        if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
        const QRect room = button->style()->subElementRect(contents, &option, button);
        int width = metrics.horizontalAdvance(caption);
        int height = metrics.height();
        if (!button->icon().isNull()) {
            // An icon adds its width plus 4 pixels, and the row is as tall as the taller of icon
            // and text.
            width += button->iconSize().width() + 4;
            height = std::max(height, button->iconSize().height());
        }
        return width > room.width() || height > room.height();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->currentText().isEmpty()) return false;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        // The edit field is the room left beside the drop-down arrow.
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, combo);
        return metrics.horizontalAdvance(combo->currentText()) > room.width() ||
               metrics.height() > room.height();
    }
    return false;
}

// The lowest contrast of a text colour against a background brush (every stop of a gradient).
double LowestContrast(const QColor& text, const QBrush& background) {
    if (const QGradient* gradient = background.gradient()) {
        // A gradient with no stops yields 21; any stop can only lower it.
        double lowest = 21;
        for (const QGradientStop& stop : gradient->stops())
            lowest = std::min(lowest, ContrastRatio(text, stop.second));
        return lowest;
    }
    return ContrastRatio(text, background.color());
}

// The text and background roles a control is drawn with; nullopt for controls without text.
std::optional<std::pair<QPalette::ColorRole, QPalette::ColorRole>> TextRoles(QWidget* control) {
    // Editable combo boxes are tested before the generic combo case, because they draw text on the
    // Base colour like an edit does.
    const QString role = RoleOf(control);
    if (role == QLatin1String("picture") || role == QLatin1String("slider") ||
        role == QLatin1String("progress")) {
        return std::nullopt;
    }
    if (role == QLatin1String("edit") || role == QLatin1String("password") ||
        role == QLatin1String("list")) {
        return std::pair{QPalette::Text, QPalette::Base};
    }
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
        return std::pair{QPalette::Text, QPalette::Base};
    }
    auto* push = qobject_cast<QPushButton*>(control);
    // Flat push buttons, checks, radios, other buttons and labels fall through to the last case.
    if ((push != nullptr && !push->isFlat()) || role == QLatin1String("combo")) {
        return std::pair{QPalette::ButtonText, QPalette::Button};
    }
    // Window here is resolved by Contrast to the nearest ancestor that paints its own background.
    return std::pair{control->foregroundRole(), QPalette::Window};
}

}  // namespace

std::vector<ControlInfo> WidgetDriver::Controls(QWidget* window) {
    std::vector<ControlInfo> controls;
    for (QWidget* widget : ControlWidgets(window)) {
        ControlInfo info;
        info.id = ControlId(window, widget);
        info.role = RoleOf(widget);
        // The name given, else what accessibility clients are told (Qt names a combo box on
        // Linux by its current entry, its label going as a relation).
        info.name = widget->accessibleName();
        // The interface can be null, in which case the name stays as given.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (info.name.isEmpty() && accessible != nullptr) {
            info.name = accessible->text(QAccessible::Name);
        }
        info.visible = Shown(widget);
        info.enabled = widget->isEnabled();
        // Only the tab-focus bit counts, so a control that takes focus by click alone is not
        // focusable.
        info.focusable = info.visible && info.enabled && (widget->focusPolicy() & Qt::TabFocus);
        controls.push_back(std::move(info));
    }
    return controls;
}

QString WidgetDriver::FocusedControl(QWidget* window) {
    // The focus widget may sit inside a control, such as a combo box's edit, so the walk climbs to
    // the nearest widget with a role; the result is empty if none lies below the window.
    QWidget* focus = window->focusWidget();
    for (QWidget* widget = focus; widget != nullptr && widget != window;
         widget = widget->parentWidget()) {
        if (!RoleOf(widget).isEmpty()) return ControlId(window, widget);
    }
    return {};
}

QStringList WidgetDriver::ClippedControls(QWidget* window) {
    QStringList clipped;
    for (QWidget* widget : ControlWidgets(window)) {
        // Hidden controls are never reported, even if their text would not fit.
        if (Shown(widget) && Clipped(widget)) clipped << ControlId(window, widget);
    }
    return clipped;
}

std::vector<ControlContrast> WidgetDriver::Contrast(QWidget* window) {
    std::vector<ControlContrast> contrasts;
    for (QWidget* widget : ControlWidgets(window)) {
        // Hidden and disabled controls are skipped, as are controls with no text roles.
        if (!Shown(widget) || !widget->isEnabled()) continue;
        auto roles = TextRoles(widget);
        if (!roles) continue;
        // Text and background are both read from the Active colour group.
        const QColor text = widget->palette().color(QPalette::Active, roles->first);
        // A background the control does not paint itself is its nearest painted ancestor's.
        QWidget* painter = widget;
        if (roles->second == QPalette::Window) {
            // The climb stops at the window, which counts as painting its own background even
            // without autoFillBackground.
            while (!painter->isWindow() && !painter->autoFillBackground())
                painter = painter->parentWidget();
        }
        // A control that paints itself uses the background role from TextRoles; otherwise the
        // ancestor's own background role is used.
        const QPalette::ColorRole background =
            painter == widget ? roles->second : painter->backgroundRole();
        contrasts.push_back(
            {ControlId(window, widget),
             LowestContrast(text, painter->palette().brush(QPalette::Active, background))});
    }
    return contrasts;
}

QEvent::Type SessionChangeEvent::EventType() {
    // The type is registered only on the first call, so every event of this kind shares one type
    // number.
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
}

SessionChangeEvent::SessionChangeEvent(int code, int sessionId)
    : QEvent(EventType()), code_(code), sessionId_(sessionId) {}

QStringList WidgetDriver::WindowNames() {
    QStringList names;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Only visible windows with an object name are listed, since unnamed ones cannot be
        // addressed by name.
        if (window->isVisible() && !window->objectName().isEmpty()) names << window->objectName();
    }
    return names;
}

QWidget* WidgetDriver::FindWindow(const QString& name) {
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        // A window matches by its own name or by a page it hosts. If several match, the active one
        // is returned at once; otherwise the last match in topLevelWidgets order is returned.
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
    // Looks up a descendant at any depth by object name; the result is null for a null window or
    // an empty name.
    return window->findChild<QWidget*>(control);
}

QString WidgetDriver::CheckInput(QWidget* control, InputKind kind) {
    if (QString unusable = Unusable(control); !unusable.isEmpty()) return unusable;
    // A click needs any QAbstractButton; text input needs a writable line edit or an editable
    // combo box.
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
        // The index must be in range; a combo with 3 entries accepts 0 to 2.
        return index >= 0 && index < combo->count() ? QString() : QStringLiteral("no such entry");
    }
    // Only top-level rows of a tree widget are counted.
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
    // CheckInput has made sure the control is a line edit or an editable combo box, so this cast
    // is not null.
    qobject_cast<QComboBox*>(control)->setEditText(text);
    return {};
}

QString WidgetDriver::TypeText(QWidget* control, const QString& text) {
    if (QString error = CheckInput(control, kTextInput); !error.isEmpty()) return error;
    // The window is activated and the control focused first, as they would be for a user typing.
    control->window()->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
    for (QChar c : text)
        SendKey(control, 0, QString(c));
    return {};
}

QString WidgetDriver::Click(QWidget* control) {
    if (QString error = CheckInput(control, kClickInput); !error.isEmpty()) return error;
    // click() runs the button's pressed, released and clicked path and toggles checkable buttons.
    qobject_cast<QAbstractButton*>(control)->click();
    return {};
}

QString WidgetDriver::PressKey(QWidget* window, const QString& key) {
    int code = KeyCode(key);
    if (code == 0) return QStringLiteral("unknown key");
    if (!window->isVisible()) return QStringLiteral("window is hidden");
    window->activateWindow();
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    // Space carries " " as its text so buttons and checks respond to it, and BackTab gets Shift,
    // as a real Shift+Tab would have.
    SendKey(target, code, code == Qt::Key_Space ? QStringLiteral(" ") : QString(),
            code == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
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
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed encode
    // leaves any existing file unchanged.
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
    // The text UiFrame recorded is preferred over the widget's own, so it reads back exactly as it
    // was set.
    QVariant raw = control->property(kRawTextProperty);
    if (raw.isValid()) return raw.toString();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* list = qobject_cast<QTreeWidget*>(control)) {
        QTreeWidgetItem* item = list->currentItem();
        // With no current, selected row the answer is an empty string rather than nullopt.
        if (item == nullptr || !item->isSelected()) return QString();
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells << item->text(column);
        // Cells are joined with tabs, e.g. "name\tsize" for a two-column row.
        return cells.join(QLatin1Char('\t'));
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        return QString::number(slider->value());
    }
    if (auto* bar = qobject_cast<QProgressBar*>(control)) return QString::number(bar->value());
    if (auto* box = qobject_cast<QMessageBox*>(control)) return box->text();
    // Any other window reads as its title; remaining widgets give nullopt.
    if (control->isWindow()) return control->windowTitle();
    return std::nullopt;
}

std::optional<int> WidgetDriver::Selection(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    if (auto* list = qobject_cast<QTreeWidget*>(control)) {
        QTreeWidgetItem* item = list->currentItem();
        // -1 means that no row is both current and selected.
        return item != nullptr && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        // Checkable buttons give 1 or 0; plain buttons fall through to nullopt.
        return button->isChecked() ? 1 : 0;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return slider->value();
    if (auto* bar = qobject_cast<QProgressBar*>(control)) return bar->value();
    return std::nullopt;
}

QString WidgetDriver::WithoutMnemonics(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An & skips to the next character and keeps it, so "Save &As" becomes "Save As" and "&&"
        // becomes "&"; a trailing & is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

QWidget* WidgetDriver::CurrentMessageBox() {
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMessageBox*>(window) != nullptr) {
            // The active modal box wins; otherwise the last visible box found is returned.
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
    // Answers are listed in the order the box's buttons() returns them.
    for (QAbstractButton* button : box->buttons())
        info.buttons.push_back(ButtonId(box, button));
    return info;
}

QString WidgetDriver::AnswerMessageBox(QWidget* widget, int id) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) return QStringLiteral("no message box");
    for (QAbstractButton* button : box->buttons()) {
        // The first button with that answer is clicked, closing the box as a user's click would.
        if (ButtonId(box, button) == id) {
            button->click();
            return {};
        }
    }
    return QStringLiteral("the message box has no button ") + QString::number(id);
}

}  // namespace uiframe
