#pragma once
// In-process helpers for tests of windows: answer message boxes through a callback, and run steps
// against windows by name while a modal run (XWnd::DoModal, MessageBoxW) blocks the test. Both
// work on the UI thread's event loop; create them on that thread before starting the modal run.

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "uiframe/widget_driver.h"

namespace uiframe {

// Answers every message box that appears while it lives (MessageBoxW's and plain QMessageBox
// alike) with the ID the handler picks, and keeps what each box said.
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<int(const MessageBoxInfo&)>;
    explicit MessageBoxAnswerer(Handler handler);
    const std::vector<MessageBoxInfo>& seen() const { return seen_; }

private:
    void Poll();
    Handler handler_;
    QTimer timer_;
    std::vector<MessageBoxInfo> seen_;
    QWidget* answering_ = nullptr;
};

// Steps run in order, each once the window it names is on screen: Then("Authentication",
// [](QWidget* window) { ... }). A step whose window does not appear within the time-out ends the
// script; failed() tells.
class WindowScript : public QObject {
    Q_OBJECT
public:
    explicit WindowScript(int stepTimeoutMs = 10000);
    WindowScript& Then(const QString& window, std::function<void(QWidget*)> step);
    bool finished() const { return steps_.empty(); }
    bool failed() const { return failed_; }
    // The window a step waited for in vain.
    const QString& missing() const { return missing_; }

private:
    struct Step {
        QString window;
        std::function<void(QWidget*)> run;
    };
    void Poll();
    std::deque<Step> steps_;
    QTimer timer_;
    int stepTimeoutMs_;
    int waitedMs_ = 0;
    bool failed_ = false;
    QString missing_;
};

}  // namespace uiframe
