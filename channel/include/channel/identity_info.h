#pragma once
// Who a process is, or whom a ticket is bound to: any of process id, session id, account name and
// module path, each present when its flag is set.
//
// Serialised as a 48-byte header followed by the strings:
//   0 total size (48 + string bytes), 16 flags, 20 process id, 24 session id; every other header
//   word is reserved and written as 0 (a sender's own addresses once went there; they are
//   ignored on receipt);
//   48 account name (UTF-16, NUL-terminated) when IDF_ACCOUNT, then the module path likewise
//   when IDF_MODULE. Absent strings take no bytes.
// Deserialize refuses a record whose sizes do not add up or whose strings are not terminated
// inside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvos::channel {

inline constexpr uint32_t IDF_PROCESS = 0x1;
inline constexpr uint32_t IDF_SESSION = 0x2;
inline constexpr uint32_t IDF_ACCOUNT = 0x4;
inline constexpr uint32_t IDF_MODULE = 0x8;

inline constexpr size_t kIdentityHeaderSize = 48;

class IdentityInfo {
public:
    uint32_t Flags() const { return flags_; }
    uint32_t ProcessId() const { return processId_; }
    uint32_t SessionId() const { return sessionId_; }
    const std::u16string& AccountName() const { return accountName_; }
    const std::u16string& ModulePath() const { return modulePath_; }

    void SetProcessId(uint32_t processId);
    void SetSessionId(uint32_t sessionId);
    // A string ends at its first NUL, as the wide C string it travels as.
    void SetAccountName(std::u16string accountName);
    void SetModulePath(std::u16string modulePath);

    std::vector<std::byte> Serialize() const;
    static std::optional<IdentityInfo> Deserialize(std::span<const std::byte> bytes);

    bool operator==(const IdentityInfo&) const = default;

private:
    uint32_t flags_ = 0;
    uint32_t processId_ = 0;
    uint32_t sessionId_ = 0;
    std::u16string accountName_;
    std::u16string modulePath_;
};

}  // namespace tarvos::channel
