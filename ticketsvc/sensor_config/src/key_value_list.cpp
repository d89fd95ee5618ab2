/*
 * Turns a sensor configuration file into (key, value) pairs: LoadFile reads the file's bytes,
 * LoadXml parses them with ParseXml, finds xml/TEXT and appends one pair, converted from UTF-8 to
 * UTF-16, per child element that has both a keyname and a value attribute. Pairs are built in a
 * separate list and moved in only at the end, so a failed load leaves the current pairs and loaded
 * flag as they were. Value scans in order and returns the first key equal ignoring ASCII case.
 */
#include "sensor_config/key_value_list.h"

#include <string>

#include "ascii_case.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "sensor_config/xml_reader.h"

namespace tarvos::ticketsvc {

namespace {

// The list grows by this many pairs at a time.
constexpr size_t kGrowthStep = 1024;

// Reads in 64 KiB chunks until Read returns 0; a SystemError from opening or reading makes
// LoadFile return false.
std::string ReadWholeFile(std::u16string_view windowsPath) {
    platform::File file =
        platform::File::Open(platform::ToHostPath(windowsPath), platform::Access::kRead,
                             platform::kShareRead | platform::kShareWrite);
    std::string bytes;
    std::byte chunk[64 * 1024];
    for (;;) {
        const size_t got = file.Read(chunk);
        if (got == 0) break;
        bytes.append(reinterpret_cast<const char*>(chunk), got);
    }
    return bytes;
}

}  // namespace

bool CMuiImplLU::LoadFile(std::u16string_view windowsPath) {
    std::string bytes;
    try {
        bytes = ReadWholeFile(windowsPath);
    } catch (const platform::SystemError&) {
        return false;
    }
    return LoadXml(bytes);
}

bool CMuiImplLU::LoadXml(std::string_view bytes) {
    if (bytes.empty()) return false;
    XmlNode document;
    try {
        document = ParseXml(bytes);
    } catch (const XmlSyntaxError&) {
        return false;
    }
    const XmlNode* text = document.FindPath("xml/TEXT");
    if (text == nullptr) return false;

    CMuiImplLU loaded;
    for (const XmlNode& entry : text->children) {
        // Attributes, text and clear sections under TEXT give no pair.
        if (entry.kind != XmlNodeKind::kElement) continue;
        const auto key = entry.AttributeValue("keyname");
        const auto value = entry.AttributeValue("value");
        if (key && value) loaded.Append(platform::Utf8ToWide(*key), platform::Utf8ToWide(*value));
    }
    pairs_ = std::move(loaded.pairs_);
    loaded_ = true;
    return true;
}

void CMuiImplLU::Append(std::u16string key, std::u16string value) {
    // Capacity grows in steps of 1024 pairs instead of doubling: with 1024 pairs full, room is
    // made for 2048.
    if (pairs_.size() == pairs_.capacity()) pairs_.reserve(pairs_.size() + kGrowthStep);
    pairs_.emplace_back(std::move(key), std::move(value));
}

std::u16string CMuiImplLU::Value(std::u16string_view key) const {
    for (const auto& [pairKey, value] : pairs_) {
        if (EqualsIgnoringCase<char16_t>(pairKey, key)) return value;
    }
    return {};
}

}  // namespace tarvos::ticketsvc
