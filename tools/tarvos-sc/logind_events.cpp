/*
 * Reads one line of busctl's compact JSON monitor output by plain substring search, with no JSON
 * parser. Only the type, member and path fields and the payload's data array are looked at. Lock
 * and Unlock take their session id from the object path through SessionOfPath. SessionNew takes it
 * from the first string in the payload, and PrepareForSleep maps true and false to suspend and
 * resume. Session ids must be whole decimal numbers that fit in 32 bits, so sessions named with
 * letters produce no event.
 */
#include "logind_events.h"

#include <charconv>
#include <string>

#include "platform/service_control.h"

namespace tarvos::sc {
namespace {

namespace p = tarvos::platform;

// The string value of "key":"..." in a flat JSON line (escapes are not needed for the fields read).
std::optional<std::string_view> StringField(std::string_view json, std::string_view key) {
    // The first occurrence of "key":" anywhere in the line wins, and the pattern has no spaces, so
    // this depends on the compact output of --json=short. The value runs up to the next double
    // quote.
    const std::string pattern = "\"" + std::string(key) + "\":\"";
    const auto start = json.find(pattern);
    if (start == json.npos) return std::nullopt;
    const auto from = start + pattern.size();
    const auto end = json.find('"', from);
    if (end == json.npos) return std::nullopt;
    return json.substr(from, end - from);
}

// Accepts only a whole, non-empty decimal string that fits uint32_t. "12" gives 12, while "",
// "c2", "12x" and "4294967296" all give nullopt.
std::optional<uint32_t> Number(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The session id of a session object's path, "/org/freedesktop/login1/session/_33" for "3": bus
// paths escape every byte that is not a letter or digit as _XX.
std::optional<uint32_t> SessionOfPath(std::string_view path) {
    constexpr std::string_view kPrefix = "/org/freedesktop/login1/session/";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    std::string id;
    const std::string_view escaped = path.substr(kPrefix.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        // A '_' followed by two more characters is read as a hex byte. "_33" becomes 0x33, which
        // is '3'. "_312" becomes 0x31, '1', followed by a literal '2', giving "12". "_3" is too
        // short to be an escape, so it stays "_3".
        if (escaped[i] == '_' && i + 2 < escaped.size()) {
            unsigned value = 0;
            const auto [end, error] =
                std::from_chars(escaped.data() + i + 1, escaped.data() + i + 3, value, 16);
            // A pair that is not hex rejects the whole path.
            if (error != std::errc() || end != escaped.data() + i + 3) return std::nullopt;
            id += char(value);
            i += 2;
        } else {
            id += escaped[i];
        }
    }
    // Decoded ids containing letters, such as "c1", fail here.
    return Number(id);
}

}  // namespace

std::optional<ServiceEvent> EventOfMonitorLine(std::string_view line) {
    // A missing type field yields nullopt, which compares unequal to "signal", so such lines are
    // rejected too.
    if (StringField(line, "type") != "signal") return std::nullopt;
    const auto member = StringField(line, "member");
    const auto path = StringField(line, "path");
    if (!member || !path) return std::nullopt;
    // These two need no payload; the session comes from the signal's object path.
    if (*member == "Lock" || *member == "Unlock") {
        const auto session = SessionOfPath(*path);
        if (!session) return std::nullopt;
        return ServiceEvent{p::kServiceControlSessionChange,
                            *member == "Lock" ? p::kWtsSessionLock : p::kWtsSessionUnlock,
                            *session};
    }
    // Every search after this point looks only from "payload": onward, so text in the header
    // fields cannot match.
    const auto payload = line.find("\"payload\":");
    if (payload == line.npos) return std::nullopt;
    const std::string_view data = line.substr(payload);
    if (*member == "SessionNew") {
        // payload data: ["<id>", "<object path>"]
        const auto open = data.find("\"data\":[\"");
        if (open == data.npos) return std::nullopt;
        // 9 is the length of the pattern "data":[" that was just found; the id starts right after
        // it.
        const auto from = open + 9;
        const auto end = data.find('"', from);
        if (end == data.npos) return std::nullopt;
        // The first string in the array is the id: "7" gives 7 and "c2" gives nullopt.
        const auto session = Number(data.substr(from, end - from));
        if (!session) return std::nullopt;
        return ServiceEvent{p::kServiceControlSessionChange, p::kWtsSessionLogon, *session};
    }
    if (*member == "PrepareForSleep") {
        // This is an exact text match, so a space after the colon or inside the brackets would not
        // be recognised.
        if (data.find("\"data\":[true]") != data.npos) {
            return ServiceEvent{p::kServiceControlPowerEvent, p::kPbtApmSuspend, 0};
        }
        if (data.find("\"data\":[false]") != data.npos) {
            return ServiceEvent{p::kServiceControlPowerEvent, p::kPbtApmResumeAutomatic, 0};
        }
    }
    // Every other member, including SessionRemoved, and PrepareForSleep with any other data, ends
    // here.
    return std::nullopt;
}

}  // namespace tarvos::sc
