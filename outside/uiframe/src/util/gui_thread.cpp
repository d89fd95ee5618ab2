/*
 * Runs work on the thread that owns the Qt application object, blocking the caller until it has
 * run.
 */
#include "uiframe/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace uiframe {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& work) {
    if (OnGuiThread()) {
        work();
        return;
    }
    // The caller blocks until the lambda has run, so capturing work by reference stays valid for
    // the whole call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

}  // namespace uiframe
