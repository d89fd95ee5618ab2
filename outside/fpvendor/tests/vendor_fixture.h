#pragma once
// A fresh machine root per test with KeyInit installed, the staged vendor libraries loaded from
// the product folder, helpers over their exports, and a bank service that is stopped (or killed)
// when the test ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fpvendor/sensor_bank_api.h"
#include "fpvendor/sensor_crypt_api.h"
#include "testing/temp_machine_root.h"

namespace tarvos::fpvtest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kBufferSize = 1024;

// A library of the product folder, loaded for one test.
class ProductLibrary {
public:
    explicit ProductLibrary(const std::string& fileName);
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    template <typename Function>
    Function* Get(const char* name) const {
        return reinterpret_cast<Function*>(Symbol(name));
    }

private:
    void* Symbol(const char* name) const;
    void* handle_ = nullptr;
};

struct CryptApi {
    decltype(&EnCryptData) encrypt;
    decltype(&DeCryptData) decrypt;
};

struct BankApi {
    decltype(&GetTimeStamp) getTimeStamp;
    decltype(&SetPassword) setPassword;
    decltype(&GetPassword) getPassword;
    decltype(&DelPassword) delPassword;
    decltype(&FPVerify) verify;
    decltype(&FPVerifyAbort) verifyAbort;
    decltype(&IsUserProfileExist) isUserProfileExist;
    decltype(&ConnectPNServer) connect;
    decltype(&DisConnectPNServer) disconnect;
};

// The cipher alone: no service, no installation.
class CryptTest : public ::testing::Test {
protected:
    CryptTest();

    std::optional<Bytes> Encrypt(const std::string& key, std::string_view plain) const;
    std::optional<std::string> Decrypt(const std::string& key, const Bytes& sealed) const;

    testing::TempMachineRoot root_;
    ProductLibrary cryptLibrary_{"SensorCryptApi.dll"};
    CryptApi crypt_{};
};

class BankTest : public CryptTest {
protected:
    BankTest();
    void TearDown() override;

    // A stamp through GetTimeStamp with the buffer forms the suite uses (15 bytes with length 14,
    // or 17 with length 16): the buffer as filled.
    Bytes StampBuffer(uint32_t bufferSize, uint32_t length);
    std::string Stamp();
    // The stamp enciphered under KeyInit; with zeros > 0 that many zero bytes follow it.
    Bytes Token(size_t zeros = 0);
    Bytes Seal(std::string_view plain) const;
    std::optional<std::string> Open(const Bytes& sealed) const;

    int32_t Store(int32_t slot, const std::string& password);
    struct Fetched {
        int32_t status = -1;
        std::string reply;  // the deciphered reply when status is 0
    };
    Fetched Fetch(int32_t slot, size_t tokenZeros = 0);

    // Runs PNCtl with the arguments; its exit code.
    int Ctl(const std::vector<std::string>& arguments) const;
    // The running service's pid from its status, without starting one.
    std::optional<int> ServicePid() const;
    std::optional<std::string> ServiceStatus() const;

    std::string keyInit_;
    ProductLibrary bankLibrary_{"SensorBankApi.dll"};
    BankApi bank_{};
};

// Runs PNCtl in the machine root with the arguments; its exit code.
int RunPnCtl(const testing::TempMachineRoot& root, const std::vector<std::string>& arguments);

// Waits up to the time-out for a process to be gone; false when it still runs.
bool WaitUntilGone(int pid);

}  // namespace tarvos::fpvtest
