/*
 * Turns an identity record into a flat byte layout and back: a fixed header with the total length,
 * a flag word, the process id and the session id, then the account name and the module path as
 * NUL-terminated UTF-16 strings, each present only when its flag is set. The setters store a value
 * and raise its flag. Serialize writes the strings first and the header words last, once the total
 * is known. Deserialize accepts a record only when that total, the flagged strings and the byte
 * count all agree.
 */
#include "channel/identity_info.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "byte_io.h"

namespace tarvos::channel {
namespace {

// Header word offsets. The bytes between the total and the flags are never written, so they keep
// the zeros the vector starts with.
constexpr size_t kTotalAt = 0;
constexpr size_t kFlagsAt = 16;
constexpr size_t kProcessAt = 20;
constexpr size_t kSessionAt = 24;

// An embedded NUL would end the string early when it is read back, so the setters cut the text
// there: what is written is then exactly what reads back.
void CutAtNul(std::u16string& text) {
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
}

void AppendTerminated(std::vector<std::byte>& bytes, const std::u16string& text) {
    const size_t at = bytes.size();
    // The extra unit is zero-filled by the resize and serves as the terminator; only the text
    // itself is copied, so "ab" adds 6 bytes.
    bytes.resize(at + (text.size() + 1) * sizeof(char16_t));
    std::memcpy(bytes.data() + at, text.data(), text.size() * sizeof(char16_t));
}

// The NUL-terminated string starting at `at`; moves `at` past its terminator.
std::optional<std::u16string> ReadTerminated(std::span<const std::byte> bytes, size_t& at) {
    std::u16string text;
    // A missing terminator, or a lone odd byte left at the end, yields nullopt.
    while (at + sizeof(char16_t) <= bytes.size()) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes.data() + at, sizeof unit);
        at += sizeof unit;
        if (unit == u'\0') return text;
        text.push_back(unit);
    }
    return std::nullopt;
}

}  // namespace

void IdentityInfo::SetProcessId(uint32_t processId) {
    processId_ = processId;
    flags_ |= IDF_PROCESS;
}

void IdentityInfo::SetSessionId(uint32_t sessionId) {
    sessionId_ = sessionId;
    flags_ |= IDF_SESSION;
}

void IdentityInfo::SetAccountName(std::u16string accountName) {
    CutAtNul(accountName);
    accountName_ = std::move(accountName);
    flags_ |= IDF_ACCOUNT;
}

void IdentityInfo::SetModulePath(std::u16string modulePath) {
    CutAtNul(modulePath);
    modulePath_ = std::move(modulePath);
    flags_ |= IDF_MODULE;
}

std::vector<std::byte> IdentityInfo::Serialize() const {
    std::vector<std::byte> bytes(kIdentityHeaderSize);
    if ((flags_ & IDF_ACCOUNT) != 0) AppendTerminated(bytes, accountName_);
    if ((flags_ & IDF_MODULE) != 0) AppendTerminated(bytes, modulePath_);
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("identity record larger than 4 GiB");
    }
    detail::StoreU32(bytes.data() + kTotalAt, uint32_t(bytes.size()));
    detail::StoreU32(bytes.data() + kFlagsAt, flags_);
    detail::StoreU32(bytes.data() + kProcessAt, processId_);
    detail::StoreU32(bytes.data() + kSessionAt, sessionId_);
    return bytes;
}

std::optional<IdentityInfo> IdentityInfo::Deserialize(std::span<const std::byte> bytes) {
    if (bytes.size() < kIdentityHeaderSize) return std::nullopt;
    if (detail::LoadU32(bytes, kTotalAt) != bytes.size()) return std::nullopt;
    IdentityInfo identity;
    identity.flags_ = detail::LoadU32(bytes, kFlagsAt);
    identity.processId_ = detail::LoadU32(bytes, kProcessAt);
    identity.sessionId_ = detail::LoadU32(bytes, kSessionAt);
    size_t at = kIdentityHeaderSize;
    if ((identity.flags_ & IDF_ACCOUNT) != 0) {
        auto text = ReadTerminated(bytes, at);
        if (!text) return std::nullopt;
        identity.accountName_ = std::move(*text);
    }
    if ((identity.flags_ & IDF_MODULE) != 0) {
        auto text = ReadTerminated(bytes, at);
        if (!text) return std::nullopt;
        identity.modulePath_ = std::move(*text);
    }
    // The total counts exactly the header and the strings present.
    if (at != bytes.size()) return std::nullopt;
    return identity;
}

}  // namespace tarvos::channel
