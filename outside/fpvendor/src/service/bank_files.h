#pragma once
// The account's bank files in "<local app data>\Qarnco Vinterra": PwdBank.dat, the numbered slots
// (the texts handed in, as they are), and Sensor.dat, the simulated sensor's settings (profile
// state and verification time-out). Every change is one locked read-modify-replace, so the
// services of two sessions of one account can share the files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bank_protocol.h"

namespace tarvos::fpvendor {

inline constexpr int32_t kFirstSlot = 0;
inline constexpr int32_t kLastSlot = 63;
inline constexpr uint32_t kDefaultVerifyTimeoutMs = 10000;
inline constexpr uint32_t kMaxVerifyTimeoutMs = 600000;

struct SensorSettings {
    protocol::ProfileState profile = protocol::ProfileState::kNone;
    uint32_t verifyTimeoutMs = kDefaultVerifyTimeoutMs;
};

// All calls throw StorageError (private_file.h) when a file cannot be read, written or is refused;
// a damaged PwdBank.dat is refused and never overwritten.
class BankFiles {
public:
    explicit BankFiles(std::filesystem::path folder);

    std::optional<std::string> ReadSlot(int32_t slot) const;
    void WriteSlot(int32_t slot, const std::string& text);
    // False when the slot was empty.
    bool DeleteSlot(int32_t slot);

    SensorSettings ReadSettings() const;
    void WriteSettings(const SensorSettings& settings);

private:
    std::filesystem::path folder_;
};

}  // namespace tarvos::fpvendor
