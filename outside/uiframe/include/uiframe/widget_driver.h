#pragma once
// Driving a program's widget tree as a user would: windows by object name, controls by object
// name inside them, message boxes. The automation channel and in-process tests share these
// operations. Every function runs on the UI thread (call it there).

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "uiframe/export.h"

class QWidget;

namespace uiframe {

struct MessageBoxInfo {
    QString text;
    QString caption;
    QString icon;              // "none", "information", "warning", "error", "question"
    std::vector<int> buttons;  // IDOK, IDCANCEL, ... in the order shown
};

// A control of a window as accessibility clients see it.
struct ControlInfo {
    QString id;    // object name (class name and position among the unnamed when it has none)
    QString role;  // "label", "picture", "button", "check", "radio", "edit", "password",
                   // "combo", "list", "slider", "progress"
    QString name;  // accessible name
    bool visible = false;
    bool enabled = false;
    bool focusable = false;  // Tab can reach it now (shown, enabled, takes focus by Tab)
};

struct ControlContrast {
    QString id;
    double ratio = 0;  // text against the background drawn behind it, 1 to 21
};

class UIFRAME_API WidgetDriver {
public:
    // Visible top-level windows (message boxes included) by object name, in stacking order of
    // creation; unnamed windows are left out.
    static QStringList WindowNames();
    // The last shown visible top-level window of that name, or one that holds a page of that frame
    // name; null when there is none.
    static QWidget* FindWindow(const QString& name);
    // A control (a descendant with that object name) of a window; null when missing.
    static QWidget* FindControl(QWidget* window, const QString& control);

    // Whether a control takes that input now (visible, enabled, of a kind that takes it): an empty
    // string when it does, else why not.
    enum InputKind { kTextInput, kClickInput };
    static QString CheckInput(QWidget* control, InputKind kind);
    static QString CheckSelect(QWidget* control, int index);
    static QString CheckKey(const QString& key);

    // Each answers an empty string on success, else what went wrong.
    static QString SetText(QWidget* control, const QString& text);
    static QString TypeText(QWidget* control, const QString& text);
    static QString Click(QWidget* control);
    // Key names: "Enter", "Esc", "Tab", "BackTab" (Shift+Tab), "Space", "Up", "Down".
    static QString PressKey(QWidget* window, const QString& key);
    static QString Select(QWidget* control, int index);
    static QString Screenshot(QWidget* window, const QString& path);

    // Text of a control: an edit's text (a password edit's as the dots it shows), a label's or
    // button's caption, a combo box's current text, a list's selected row (cells joined by tabs).
    static std::optional<QString> Text(QWidget* control);
    // Selected index of a combo box or list, check state (0/1) of a check box or radio button.
    static std::optional<int> Selection(QWidget* control);

    // The window's controls in creation order, the default Tab order (a control's inner widgets
    // are part of it).
    static std::vector<ControlInfo> Controls(QWidget* window);
    // The control that has the window's focus; empty when none has.
    static QString FocusedControl(QWidget* window);
    // Shown controls whose text does not fit inside them.
    static QStringList ClippedControls(QWidget* window);
    // Contrast of every shown, enabled control with text, from the palette it is drawn with.
    static std::vector<ControlContrast> Contrast(QWidget* window);

    // A label's or button's text as shown: without DT_NOPREFIX a single '&' marks the next
    // character as mnemonic and is not shown ("&&" shows one '&').
    static QString WithoutMnemonics(const QString& text);

    // The message box on screen (the last shown), or nullopt.
    static QWidget* CurrentMessageBox();
    static std::optional<MessageBoxInfo> ReadMessageBox(QWidget* box);
    // Presses the button of the box with that ID; an error text when it has none.
    static QString AnswerMessageBox(QWidget* box, int id);
};

}  // namespace uiframe

#include <QEvent>

namespace uiframe {

// Posted to a window to tell it about a session change (a WTS_ code); UiFrame's windows hand it
// to XWnd::NotifySessionChange.
class UIFRAME_API SessionChangeEvent : public QEvent {
public:
    static QEvent::Type EventType();
    SessionChangeEvent(int code, int sessionId);
    int code() const { return code_; }
    int sessionId() const { return sessionId_; }

private:
    int code_;
    int sessionId_;
};

}  // namespace uiframe
