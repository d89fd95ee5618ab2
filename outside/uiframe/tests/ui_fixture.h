#pragma once
// A machine root holding the test layout and language file, and a UI application for one test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_machine_root.h"
#include "uiframe/xapp.h"

namespace uiframe::test {

inline constexpr char16_t kLayoutPath[] = u"C:\\ui\\Layout\\FrameLayout.XML";
inline constexpr char16_t kLanguagePath[] = u"C:\\ui\\Language\\English.lng";

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a layout file of its own into the root; its Windows path.
    std::u16string WriteLayout(const std::string& name, const std::string& xml) const;

    tarvos::testing::TempMachineRoot root_;
};

}  // namespace uiframe::test
