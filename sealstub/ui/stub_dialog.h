#pragma once
// The stub's password dialog: dark, titled with the product name, its controls named by their
// numbers ("1003", "1002", "1", "2", ...) so that tests and UI automation find them.

#include <QDialog>
#include <functional>

#include "decrypt_request.h"

class QLineEdit;

namespace tarvos::sealstub {

class StubDialog : public QDialog {
public:
    StubDialog(const StubContext& context, std::function<void()> openMakerSite,
               QWidget* parent = nullptr);

    // The result of the last request the dialog ran (none: kNoRequest).
    static constexpr uint32_t kNoRequest = 0xFFFFFFFF;
    uint32_t lastResult() const { return lastResult_; }

private:
    void OnOk();
    void OnHint();

    const StubContext& context_;
    std::function<void()> openMakerSite_;
    QLineEdit* password_ = nullptr;
    uint32_t lastResult_ = kNoRequest;
};

}  // namespace tarvos::sealstub
