#pragma once
// The stub's message boxes as Qt message boxes titled "Tarvos".

#include "stub_messages.h"

namespace tarvos::sealstub {

class QtStubMessages final : public StubMessages {
public:
    void Warn(std::u16string_view text) override;
    bool Ask(std::u16string_view text) override;
    void ShowHint(std::u16string_view text, std::u16string_view caption) override;
};

}  // namespace tarvos::sealstub
