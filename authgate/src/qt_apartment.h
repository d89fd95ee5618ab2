#pragma once
// Runs a local server's calls in the Qt event loop of the program's UI thread, so that a modal
// dialog's nested loop keeps serving the calls of other clients.

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/com/apartment.h"

namespace tarvos::authgate {

class QtApartment final : public platform::com::Apartment {
public:
    void Post(std::function<void()> task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }
};

}  // namespace tarvos::authgate
