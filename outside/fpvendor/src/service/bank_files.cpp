/*
 * Keeps the password slots and sensor settings of one bank folder in two private files,
 * PwdBank.dat and Sensor.dat. Each slot operation takes the folder lock, loads and parses the
 * whole bank file into a Slots map, changes the map and writes the whole file back through
 * ReplacePrivateFile. No state is kept between calls, so every read sees the last completed write.
 * Raw file bytes, slot texts and serialized output are wiped with OPENSSL_cleanse after use, also
 * when parsing or writing throws. Settings are plain name=value lines, read leniently and written
 * whole.
 */
#include "bank_files.h"

#include <openssl/crypto.h>

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

#include "private_file.h"

namespace tarvos::fpvendor {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[4] = {'P', 'N', 'B', '1'};
// These limits are the most ReadPrivateFile is asked to read for each file.
constexpr size_t kMaxBankFile = 1024 * 1024;
constexpr size_t kMaxSettingsFile = 4096;

// Slot texts, wiped when they go.
class Slots {
public:
    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    // Only the strings the map holds are wiped; a text that ReadSlot returns is a copy the caller
    // must clear.
    ~Slots() {
        for (auto& [slot, text] : map)
            OPENSSL_cleanse(text.data(), text.size());
    }
    std::map<int32_t, std::string> map;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetU32(const std::vector<uint8_t>& in, size_t& at) {
    // The check is written as a remaining-size test so that at + 4 cannot overflow: with 10 bytes
    // and at 8, only 2 bytes remain and the file is rejected.
    if (in.size() - at < 4) throw StorageError("PwdBank.dat is damaged");
    const uint32_t value = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 |
                           uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
    at += 4;
    return value;
}

// "PNB1", the number of slots, then each slot: number, length, text (lengths little-endian).
void Parse(std::vector<uint8_t>& content, Slots& slots) {
    // The file needs at least the 4-byte magic and the 4-byte count, so a zero-length file is
    // damaged.
    if (content.size() < 8 || !std::equal(kMagic, kMagic + 4, content.begin())) {
        throw StorageError("PwdBank.dat is damaged");
    }
    size_t at = 4;
    const uint32_t count = GetU32(content, at);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t slot = int32_t(GetU32(content, at));
        const uint32_t length = GetU32(content, at);
        // Refuses slots outside kFirstSlot..kLastSlot, texts running past the end, and a slot
        // number seen twice, so that each parsed file maps to exactly one set of unique slots.
        if (slot < kFirstSlot || slot > kLastSlot || content.size() - at < length ||
            slots.map.contains(slot)) {
            throw StorageError("PwdBank.dat is damaged");
        }
        slots.map[slot].assign(content.begin() + long(at), content.begin() + long(at + length));
        at += length;
    }
    // Bytes left after the last slot also mark the file as damaged.
    if (at != content.size()) throw StorageError("PwdBank.dat is damaged");
}

void Load(const fs::path& file, Slots& slots) {
    std::optional<std::vector<uint8_t>> content = ReadPrivateFile(file, kMaxBankFile);
    // When ReadPrivateFile answers nullopt, the slots stay empty and the bank reads as having no
    // entries.
    if (!content) return;
    try {
        Parse(*content, slots);
    } catch (...) {
        OPENSSL_cleanse(content->data(), content->size());
        throw;
    }
    OPENSSL_cleanse(content->data(), content->size());
}

void Store(const fs::path& file, const Slots& slots) {
    // Slots go out in ascending order, the map's order: a single slot 2 holding "ab" gives PNB1,
    // 01 00 00 00, 02 00 00 00, 02 00 00 00, a, b, which is 18 bytes.
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, uint32_t(slots.map.size()));
    for (const auto& [slot, text] : slots.map) {
        PutU32(out, uint32_t(slot));
        PutU32(out, uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    try {
        ReplacePrivateFile(file, out);
    } catch (...) {
        OPENSSL_cleanse(out.data(), out.size());
        throw;
    }
    OPENSSL_cleanse(out.data(), out.size());
}

}  // namespace

BankFiles::BankFiles(fs::path folder) : folder_(std::move(folder)) {
    // The folder is made when the object is built, before any lock is taken in it.
    MakePrivateFolder(folder_);
}

std::optional<std::string> BankFiles::ReadSlot(int32_t slot) const {
    // The lock covers both the load and the lookup; the found text is copied out before the wiping
    // Slots is destroyed.
    const FolderLock lock(folder_);
    Slots slots;
    Load(folder_ / "PwdBank.dat", slots);
    const auto found = slots.map.find(slot);
    if (found == slots.map.end()) return std::nullopt;
    return found->second;
}

void BankFiles::WriteSlot(int32_t slot, const std::string& text) {
    const FolderLock lock(folder_);
    Slots slots;
    Load(folder_ / "PwdBank.dat", slots);
    // Any earlier text of the slot is replaced, and the whole file is rewritten under the same
    // lock, so writers that take the lock in turn do not lose each other's slots.
    slots.map[slot] = text;
    Store(folder_ / "PwdBank.dat", slots);
}

bool BankFiles::DeleteSlot(int32_t slot) {
    const FolderLock lock(folder_);
    Slots slots;
    Load(folder_ / "PwdBank.dat", slots);
    const auto found = slots.map.find(slot);
    // A missing slot returns false without rewriting the file.
    if (found == slots.map.end()) return false;
    // The text is wiped before erase, because erase frees the string without clearing it.
    OPENSSL_cleanse(found->second.data(), found->second.size());
    slots.map.erase(found);
    Store(folder_ / "PwdBank.dat", slots);
    return true;
}

// "profile=<0|1|21>" and "verify-timeout-ms=<n>" lines; anything unknown or out of range keeps
// the default.
SensorSettings BankFiles::ReadSettings() const {
    // Defaults are set first, so a missing file or one with no valid lines leaves them unchanged.
    SensorSettings settings;
    const FolderLock lock(folder_);
    const std::optional<std::vector<uint8_t>> content =
        ReadPrivateFile(folder_ / "Sensor.dat", kMaxSettingsFile);
    if (!content) return settings;
    std::istringstream lines(std::string(content->begin(), content->end()));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        uint32_t number = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        // A value must be a whole unsigned decimal: "profile=21" is taken, while "profile= 21" and
        // "profile=-1" are skipped.
        if (error != std::errc() || end != value.data() + value.size()) continue;
        // A later valid line overrides an earlier one with the same name.
        if (name == "profile" && (number == 0 || number == 1 || number == 21)) {
            settings.profile = protocol::ProfileState(number);
        } else if (name == "verify-timeout-ms" && number > 0 && number <= kMaxVerifyTimeoutMs) {
            settings.verifyTimeoutMs = number;
        }
    }
    return settings;
}

void BankFiles::WriteSettings(const SensorSettings& settings) {
    const FolderLock lock(folder_);
    // Both lines are always written in the form ReadSettings accepts: profile none with 5000 ms
    // gives "profile=1\nverify-timeout-ms=5000\n".
    const std::string text = "profile=" + std::to_string(int32_t(settings.profile)) +
                             "\nverify-timeout-ms=" + std::to_string(settings.verifyTimeoutMs) +
                             "\n";
    ReplacePrivateFile(folder_ / "Sensor.dat",
                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace tarvos::fpvendor
