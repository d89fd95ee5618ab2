#pragma once
// A fresh machine for each test: the product installed from the build's product folder, the
// account set up with a master password (stored password, hint, master key), and optionally a
// Coffer whose image header is keyed with that password. DriveMgr runs over the recording
// stand-in of the virtual-disk library; the Coffer's password lives in the image's header, which
// the key store re-keys for real.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_machine_root.h"

namespace tarvos::masterpwui::test {

inline constexpr char16_t kFirstPassword[] = u"Master99";
inline constexpr char16_t kFirstHint[] = u"the first one";
inline constexpr char16_t kCofferImage[] = u"C:\\Vault\\my.vmdf";

class MasterPwTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a Coffer image keyed with the password and records it as the account's Coffer.
    void MakeCoffer(std::u16string_view password = kFirstPassword);

    // Which password each home takes.
    static bool MasterKeyOpensWith(std::u16string_view password);
    static bool StoredPasswordIs(std::u16string_view password);
    bool CofferOpensWith(std::u16string_view password) const;
    static std::u16string StoredHint();

    // Every home opens with `works` and none with `fails`.
    void ExpectEveryHomeTakes(std::u16string_view works, std::u16string_view fails,
                              bool withCoffer = true) const;

    testing::TempMachineRoot root_;
};

}  // namespace tarvos::masterpwui::test
