/*
 * Tests the identity record's serialised form: a 48-byte header holding the total size, a flags
 * word, the process id and the session id, then the account name and the module path as
 * NUL-terminated UTF-16 strings, each present only when flagged. Each setter sets one flag bit: 1
 * for the process id, 2 for the session id, 4 for the account name and 8 for the module path.
 * Deserialize must accept whatever Serialize writes, for every flag combination, and refuse any
 * record whose total, flags and strings disagree.
 */
#include "channel/identity_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using tarvos::channel::IdentityInfo;

uint32_t WordAt(const std::vector<std::byte>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Sets all four items, so Flags is 0xF and both strings are present.
IdentityInfo Full() {
    IdentityInfo identity;
    identity.SetProcessId(0x1A4);
    identity.SetSessionId(3);
    identity.SetAccountName(u"ann");
    identity.SetModulePath(u"C:\\Program Files\\Qarnco\\Tarvos\\DriveProxy.exe");
    return identity;
}

TEST(IdentityInfoTest, SerialisedLayout) {
    const IdentityInfo identity = Full();
    EXPECT_EQ(identity.Flags(), 0xFu);
    const std::vector<std::byte> bytes = identity.Serialize();
    // "ann" plus its terminator: 4 UTF-16 units, 8 bytes.
    const size_t account = 4 * 2;
    const size_t module = (identity.ModulePath().size() + 1) * 2;
    ASSERT_EQ(bytes.size(), 48 + account + module);
    EXPECT_EQ(WordAt(bytes, 0), bytes.size());
    EXPECT_EQ(WordAt(bytes, 16), 0xFu);
    EXPECT_EQ(WordAt(bytes, 20), 0x1A4u);
    EXPECT_EQ(WordAt(bytes, 24), 3u);
    for (size_t reserved : {4, 8, 12, 28, 32, 36, 40, 44})
        EXPECT_EQ(WordAt(bytes, reserved), 0u) << reserved;
    EXPECT_EQ(std::memcmp(bytes.data() + 48, u"ann", account), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 48 + account, identity.ModulePath().c_str(), module), 0);
}

TEST(IdentityInfoTest, RoundTripsEveryCombinationOfItems) {
    // The loop counter doubles as the expected flags, since each bit enables the matching setter
    // below.
    for (uint32_t flags = 0; flags < 16; ++flags) {
        IdentityInfo identity;
        if (flags & 1) identity.SetProcessId(77);
        if (flags & 2) identity.SetSessionId(5);
        if (flags & 4) identity.SetAccountName(u"bob");
        if (flags & 8) identity.SetModulePath(u"C:\\x.exe");
        const auto back = IdentityInfo::Deserialize(identity.Serialize());
        ASSERT_TRUE(back) << flags;
        EXPECT_EQ(*back, identity) << flags;
        EXPECT_EQ(back->Flags(), flags);
    }
    // Without an account name the module path starts right after the header.
    IdentityInfo moduleOnly;
    moduleOnly.SetModulePath(u"m");
    const auto bytes = moduleOnly.Serialize();
    // The 48-byte header, then "m" and its terminator as 4 bytes.
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(char(bytes[48]), 'm');
}

TEST(IdentityInfoTest, StringsEndAtTheirFirstNul) {
    IdentityInfo identity;
    identity.SetAccountName(std::u16string(u"ann\0x", 5));
    EXPECT_EQ(identity.AccountName(), u"ann");
}

TEST(IdentityInfoTest, RefusesRecordsThatDoNotAddUp) {
    const std::vector<std::byte> good = Full().Serialize();
    const auto withWord = [&](size_t at, uint32_t value) {
        std::vector<std::byte> bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // Keeps the first size bytes and rewrites the total word to match, so only the string checks
    // can refuse the record.
    const auto truncated = [&](size_t size) {
        std::vector<std::byte> bytes(good.begin(), good.begin() + size);
        std::memcpy(bytes.data(), &size, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    // Two zero bytes past the module path, with the total updated to cover them.
    std::vector<std::byte> trailing = good;
    trailing.resize(good.size() + 2);
    const uint32_t trailingSize = uint32_t(trailing.size());
    std::memcpy(trailing.data(), &trailingSize, 4);
    // "account name cut off": at 52 bytes only "an" of "ann\0" remains, with no terminator.
    const Case cases[] = {
        {"shorter than the header", std::vector<std::byte>(good.begin(), good.begin() + 47)},
        {"total larger than the record", withWord(0, uint32_t(good.size() + 2))},
        {"total smaller than the record", withWord(0, uint32_t(good.size() - 2))},
        {"module path cut off", truncated(good.size() - 2)},
        {"account name cut off", truncated(48 + 4)},
        {"header only, strings flagged", truncated(48)},
        {"odd size", truncated(good.size() - 1)},
        {"bytes after the strings", trailing},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(IdentityInfo::Deserialize(c.bytes)) << c.what;
    // Flags that promise a string the record does not hold.
    IdentityInfo bare;
    bare.SetProcessId(1);
    std::vector<std::byte> promised = bare.Serialize();
    // The flags claim a process id and a module path, but the serialised record is only the
    // header.
    const uint32_t flags = 0x1 | 0x8;
    std::memcpy(promised.data() + 16, &flags, 4);
    EXPECT_FALSE(IdentityInfo::Deserialize(promised));
}

}  // namespace
