/*
 * Reads and writes the pending-change file as a flat key/value map. Load keeps only name=value
 * lines under a [config] header, the getters fall back to NOTHING or a given default, and Save
 * rewrites the whole file as one section in key order. Mode maps the Action text onto a manager
 * mode.
 */
#include "change_description.h"

#include <fstream>

#include "platform/text.h"
#include "settings_mirror.h"

namespace tarvos::drivemgr {
namespace {

constexpr std::string_view kSection = "[config]";

// Strips trailing carriage returns and spaces, so CRLF lines read cleanly, and leading spaces;
// tabs are kept.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}

}  // namespace

ChangeDescription ChangeDescription::Load(const std::filesystem::path& file) {
    ChangeDescription description;
    std::ifstream in(file, std::ios::binary);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        // Any header switches the section: lines after another header are ignored until a [config]
        // header, matched without case, appears again.
        if (line.starts_with('[')) {
            inSection = platform::EqualsIgnoringCase(platform::Utf8ToWide(line),
                                                     platform::Utf8ToWide(kSection));
            continue;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        // A repeated key keeps its last value; name and value are both trimmed, so "Capacity = 60"
        // stores Capacity with 60.
        description.values_[Trimmed(line.substr(0, equals))] =
            platform::Utf8ToWide(Trimmed(line.substr(equals + 1)));
    }
    return description;
}

std::u16string ChangeDescription::Text(std::string_view key) const {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? std::u16string(kNothing) : found->second;
}

int64_t ChangeDescription::Number(std::string_view key, int64_t fallback) const {
    const auto found = values_.find(std::string(key));
    // A present key is parsed even when its text is not a number; the fallback only covers a
    // missing key.
    return found == values_.end() ? fallback : ParseDecimal(found->second);
}

void ChangeDescription::SetText(std::string_view key, std::u16string_view value) {
    std::u16string clean(value);
    for (char16_t& c : clean) {
        // Line breaks become spaces so that a value cannot start a line of its own in the saved
        // file.
        if (c == u'\r' || c == u'\n') c = u' ';  // one key, one line
    }
    values_[std::string(key)] = std::move(clean);
}

void ChangeDescription::SetNumber(std::string_view key, int64_t value) {
    values_[std::string(key)] = DecimalText(value);
}

int32_t ChangeDescription::Mode() const {
    const std::u16string action = Text("Action");
    if (platform::EqualsIgnoringCase(action, u"Create")) return kModeCreate;
    if (platform::EqualsIgnoringCase(action, u"Delete")) return kModeDelete;
    if (platform::EqualsIgnoringCase(action, u"Size")) return kModeResize;
    // An empty or unknown Action, including the missing-key text NOTHING, is a move.
    return kModeMove;
}

bool ChangeDescription::Save(const std::filesystem::path& file) const {
    // Truncates the file, so anything not in the map is lost; the header goes first so that Load
    // reads every key that follows.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << kSection << "\r\n";
    for (const auto& [key, value] : values_)
        out << key << '=' << platform::WideToUtf8(value) << "\r\n";
    return bool(out.flush());
}

}  // namespace tarvos::drivemgr
