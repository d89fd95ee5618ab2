/*
 * Two polling helpers that let a test act on windows from the GUI thread. MessageBoxAnswerer
 * answers each message box that appears with the button its handler picks. WindowScript runs
 * queued steps in order, each against a named window once that window can be found. Both poll
 * every 10 ms on their own QTimer, so they keep acting while the test waits inside a modal run.
 */
#include "uiframe/test_driver.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace uiframe {
namespace {

constexpr int kPollMs = 10;

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(Handler handler) : handler_(std::move(handler)) {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::Poll);
    timer_.start(kPollMs);
}

void MessageBoxAnswerer::Poll() {
    QWidget* box = WidgetDriver::CurrentMessageBox();
    // A box being answered stays on screen until its modal loop returns; answer it once.
    if (box == nullptr || box == answering_) return;
    std::optional<MessageBoxInfo> info = WidgetDriver::ReadMessageBox(box);
    if (!info) return;
    // Boxes are recorded in seen_ in the order they were answered, before the handler picks a
    // button.
    seen_.push_back(*info);
    answering_ = box;
    // Clearing answering_ once the box is destroyed lets the next box that appears be answered.
    connect(box, &QObject::destroyed, this, [this] { answering_ = nullptr; });
    WidgetDriver::AnswerMessageBox(box, handler_(*info));
}

WindowScript::WindowScript(int stepTimeoutMs) : stepTimeoutMs_(stepTimeoutMs) {
    connect(&timer_, &QTimer::timeout, this, &WindowScript::Poll);
}

WindowScript& WindowScript::Then(const QString& window, std::function<void(QWidget*)> step) {
    steps_.push_back({window, std::move(step)});
    // The timer starts with the first queued step, and Poll stops it once the queue is empty, so
    // steps added after a finished script start polling again.
    if (!timer_.isActive()) timer_.start(kPollMs);
    return *this;
}

void WindowScript::Poll() {
    if (steps_.empty()) {
        timer_.stop();
        return;
    }
    QWidget* window = WidgetDriver::FindWindow(steps_.front().window);
    if (window == nullptr) {
        // Waiting is counted in poll ticks, not clock time, and it is reset after each step, so
        // each step gets the whole stepTimeoutMs_ for itself.
        waitedMs_ += kPollMs;
        if (waitedMs_ >= stepTimeoutMs_) {
            failed_ = true;
            missing_ = steps_.front().window;
            steps_.clear();
            timer_.stop();
            // Nothing is left to end the modal runs the test waits in: end them here.
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(shown); dialog && dialog->isVisible()) {
                    dialog->reject();
                }
            }
        }
        return;
    }
    waitedMs_ = 0;
    // The step leaves the queue before it runs, so a step that opens a modal window and blocks is
    // not run again by the ticks that fire inside that window.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step.run(window);
}

}  // namespace uiframe
