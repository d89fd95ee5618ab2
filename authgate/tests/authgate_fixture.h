#pragma once
// A fresh machine root whose profile list records the calling account, with helpers that make
// encrypted files in C:\work.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"

namespace tarvos::authgate::test {

using Bytes = std::vector<uint8_t>;

Bytes TranscodeA(const std::string& password, int32_t keyLength);

class AuthGateTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Records a profile in the machine's profile list.
    static void RecordProfile(const std::string& sid, const std::u16string& profilePath);

    // Encrypts a small file into C:\work\<name> under a password (slot 1) and a second-slot key;
    // 32-byte keys. Returns its Windows path.
    std::u16string Encrypt(const std::u16string& name, const std::string& password,
                           const Bytes& secondKey, bool selfDecrypting = false,
                           const std::u16string& hint = u"");

    // The calling account's random file key (made on first read).
    static Bytes OwnFileKey();

    testing::TempMachineRoot root_;
    std::u16string sid_;
};

}  // namespace tarvos::authgate::test
