#include "settings_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "error.h"
#include "firewall_entry.h"
#include "hostenv/status.h"
#include "msn_version.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "registry_keys.h"
#include "settings_items.h"
#include "system_errors.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

namespace registry = platform::registry;

// A repaired value is read again; only a writer racing with us could make that fail more than once.
constexpr int kMaxReadAttempts = 4;

const SettingItem& ItemOrFail(int32_t number) {
    const SettingItem* item = FindItem(number);
    if (item == nullptr) Fail(HT_E_INVALID);
    return *item;
}

// Writes the item's default, or fails with the status a missing value of the item answers.
void WriteDefault(const SettingItem& item) {
    switch (item.defaultKind) {
        case DefaultKind::kText:
            WriteItem(item.number, item.defaultText);
            return;
        case DefaultKind::kComputed:
            RefreshMsnVersion();
            return;
        case DefaultKind::kInvalid:
            Fail(HT_E_INVALID);
        case DefaultKind::kNone:
            SetLastSystemError(platform::kErrorFileNotFound);
            Fail(HT_E_NOT_FOUND);
    }
}

std::u16string_view SuffixText(Suffix suffix) {
    return suffix == Suffix::kX64 ? std::u16string_view(u"x64\\") : std::u16string_view(u"x86\\");
}

// Puts text and its terminator into the caller's buffer, or reports the size it needs.
void PutText(std::u16string_view text, uint8_t* buffer, uint32_t& bytes) {
    const size_t needed = (text.size() + 1) * sizeof(char16_t);
    if (needed > bytes) {
        bytes = uint32_t(std::min<size_t>(needed, std::numeric_limits<uint32_t>::max()));
        Fail(HT_E_BUFFER);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    std::memset(buffer + text.size() * sizeof(char16_t), 0, sizeof(char16_t));
    bytes = uint32_t(needed);
}

enum class Outcome { kDone, kRepaired };

// One pass of the read; kRepaired when the value was missing or broke the rule and the default
// was written in its place.
Outcome ReadOnce(const SettingItem& item, uint8_t* buffer, uint32_t& bytes) {
    if (bytes < 1) Fail(HT_E_BUFFER);
    std::memset(buffer, 0, bytes);
    if (item.number == item::kMsnVersion) RefreshMsnVersion();

    const registry::Key key = OpenForQuery(item.readKey);
    if (item.kind == ValueKind::kNumber) {
        registry::Value value;
        const uint32_t error = key.QueryValue(item.valueName, value);
        if (error == platform::kErrorFileNotFound) {
            WriteDefault(item);
            return Outcome::kRepaired;
        }
        if (error != 0) FailSystem(error);
        // Only a REG_DWORD holds a number; anything else reads as 0, as an unchecked query leaves
        // its local.
        uint32_t number = 0;
        if (value.type == registry::kDword && value.data.size() == sizeof number) {
            std::memcpy(&number, value.data.data(), sizeof number);
        }
        PutText(Ascii(std::to_string(int32_t(number))), buffer, bytes);
        return Outcome::kDone;
    }

    const uint32_t capacity = bytes;
    uint32_t type = 0;
    uint32_t size = capacity;
    const uint32_t error = key.QueryValue(item.valueName, &type, buffer, &size);
    if (error == platform::kErrorMoreData) {
        bytes = size;
        Fail(HT_E_BUFFER);
    }
    if (error == platform::kErrorFileNotFound) {
        WriteDefault(item);
        return Outcome::kRepaired;
    }
    if (error != 0) FailSystem(error);

    // Text stored without its terminator that fills the buffer exactly cannot be handed back as a
    // string: ask for room for the terminator.
    const size_t capacityChars = capacity / sizeof(char16_t);
    std::u16string text(capacityChars, u'\0');
    std::memcpy(text.data(), buffer, capacityChars * sizeof(char16_t));
    const size_t end = text.find(u'\0');
    if (end == std::u16string::npos) {
        bytes = size + uint32_t(sizeof(char16_t));
        Fail(HT_E_BUFFER);
    }
    text.resize(end);

    if (!PassesRule(item, text)) {
        WriteDefault(item);
        return Outcome::kRepaired;
    }
    bytes = size;
    if (item.suffix != Suffix::kNone) {
        // The count then describes the text handed back, suffix and terminator included.
        bytes = capacity;
        PutText(JoinPath(text, SuffixText(item.suffix)), buffer, bytes);
    }
    return Outcome::kDone;
}

void WriteFirewallOrValue(const SettingItem& item, registry::Key& key, std::u16string_view text) {
    uint32_t error = 0;
    if (item.number == item::kFirewallApplications) {
        const FirewallEntry entry = FirewallEntryFor(text);
        error = key.SetString(entry.valueName, entry.data);
    } else if (item.kind == ValueKind::kNumber) {
        error = key.SetDword(item.valueName, uint32_t(LongValue(text)));
    } else {
        error = key.SetString(item.valueName, text);
    }
    if (error != 0) FailSystem(error);
}

}  // namespace

void ReadItem(int32_t number, char16_t* buffer, uint32_t& bytes) {
    if (bytes < 1) Fail(HT_E_BUFFER);
    if (buffer == nullptr) Fail(HT_E_INVALID);
    auto* raw = reinterpret_cast<uint8_t*>(buffer);
    std::memset(raw, 0, bytes);
    const SettingItem& item = ItemOrFail(number);
    const uint32_t original = bytes;
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        bytes = original;
        if (ReadOnce(item, raw, bytes) == Outcome::kDone) return;
    }
    Fail(HT_E_GENERAL);
}

void WriteItem(int32_t number, std::u16string_view text) {
    if (RefusesWrites(number)) Fail(HT_E_RULE);
    const SettingItem& item = ItemOrFail(number);
    if (!PassesRule(item, text)) Fail(HT_E_RULE);
    registry::Key key = OpenForSet(item.writeKey);
    WriteFirewallOrValue(item, key, text);
}

void ReadItemAnsi(int32_t number, char* buffer, uint32_t& chars) {
    if (buffer == nullptr && chars > 0) Fail(HT_E_INVALID);
    // Twice the count in bytes, as long as that is a 32-bit count.
    const uint32_t wideChars = std::min<uint32_t>(chars, std::numeric_limits<uint32_t>::max() / 2);
    std::vector<char16_t> wide(std::max<uint32_t>(wideChars, 1));
    uint32_t bytes = wideChars * 2;
    try {
        ReadItem(number, wide.data(), bytes);
    } catch (const HostError& e) {
        if (e.status() == HT_E_BUFFER) chars = (bytes + 1) / 2;
        throw;
    }
    const std::u16string_view text = BoundedView(wide.data(), wideChars);
    const std::string ansi = platform::WideToAnsi(text);
    if (!CopyWithTerminator(ansi, buffer, chars)) FailSystem(kErrorInsufficientBuffer);
    chars = uint32_t(ansi.size() + 1);
}

void WriteItemAnsi(int32_t number, std::string_view text) {
    constexpr size_t kMaxAnsiChars = 256;
    if (text.size() > kMaxAnsiChars) FailSystem(kErrorInsufficientBuffer);
    const auto wide = AnsiToWideChecked(text);
    if (!wide) FailSystem(kErrorNoUnicodeTranslation);
    WriteItem(number, *wide);
}

std::u16string ReadItemText(int32_t number, uint32_t byteCount) {
    std::vector<char16_t> buffer(byteCount / sizeof(char16_t) + 1);
    uint32_t bytes = byteCount;
    ReadItem(number, buffer.data(), bytes);
    return std::u16string(BoundedView(buffer.data(), byteCount / sizeof(char16_t)));
}

std::string ReadItemAnsiText(int32_t number, uint32_t charCount) {
    std::vector<char> buffer(charCount + 1);
    uint32_t chars = charCount;
    ReadItemAnsi(number, buffer.data(), chars);
    return std::string(BoundedView(buffer.data(), charCount));
}

}  // namespace tarvos::hostenv
