#pragma once
// The message boxes of the stub, titled with the product name. The program shows real ones; tests
// record what would have been shown and answer questions themselves.

#include <string_view>

namespace tarvos::sealstub {

class StubMessages {
public:
    virtual ~StubMessages() = default;
    // A warning with an OK button.
    virtual void Warn(std::u16string_view text) = 0;
    // A warning with Yes and No; true for Yes.
    virtual bool Ask(std::u16string_view text) = 0;
    // The password hint: no icon, an OK button, its own caption.
    virtual void ShowHint(std::u16string_view text, std::u16string_view caption) = 0;
};

}  // namespace tarvos::sealstub
