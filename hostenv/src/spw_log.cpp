#include "spw_log.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "error.h"
#include "platform/file.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLineChars = 99;
constexpr size_t kOutputBytes = 100;
constexpr uint32_t kSystemDirBytes = 520;
// Writers of the log take turns; one that cannot get its turn in this time gives up.
constexpr auto kLockPatience = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// The log's host path; a failure to read the installation folder throws its status.
fs::path LogPath() {
    const std::u16string folder = ReadItemText(item::kSystemDir, kSystemDirBytes);
    return platform::ToHostPath(JoinPath(folder, u"log\\SPWUseRecord.log"));
}

// Creates a file empty when it does not exist; false when that fails.
bool EnsureFileExists(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    std::ofstream create(path, std::ios::binary | std::ios::app);
    return static_cast<bool>(create);
}

// Writers take turns through an exclusive open of a lock file beside the log (the log itself is
// replaced on every write, so it cannot carry the lock): while one holds it, no other writer in any
// process gets in.
std::optional<platform::File> TakeTurn(const fs::path& log) {
    fs::path lock = log;
    lock += ".lock";
    if (!EnsureFileExists(lock)) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        try {
            return platform::File::Open(lock, platform::Access::kRead, platform::kShareNone);
        } catch (const platform::SystemError& e) {
            if (e.code() != platform::kErrorSharingViolation ||
                std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

std::string ReadLog(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// Replaces the log as a whole: a crash leaves either the old or the new log, never half of one.
bool Rewrite(const fs::path& path, const std::vector<std::string>& records) {
    fs::path staging = path;
    staging += ".new";
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        for (const std::string& record : records)
            out << record << "\r\n";
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(staging, path, ec);
    if (ec) fs::remove(staging, ec);
    return !ec;
}

void CopyAfterKind(const std::string& record, char* out) {
    const std::string text = record.substr(1, kOutputBytes - 1);
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
}

}  // namespace

std::string SpwRecord(char kind, const std::tm& localTime) {
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%H:%M:%S, %Y/%m/%d", &localTime);
    return std::string(1, kind) + std::string(text, n);
}

std::vector<std::string> SpwRecordsOf(const std::string& content) {
    std::vector<std::string> records;
    std::istringstream lines(content);
    std::string line;
    while (records.size() < kMaxSpwRecords && std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty()) continue;
        records.push_back(line.substr(0, kMaxLineChars));
    }
    return records;
}

void AddSpwRecord(std::vector<std::string>& records, const std::string& record) {
    if (records.size() >= kMaxSpwRecords) {
        auto oldest = std::find_if(records.begin(), records.end(),
                                   [&](const std::string& r) { return r[0] == record[0]; });
        records.erase(oldest != records.end() ? oldest : records.begin());
    }
    records.push_back(record);
}

int32_t WriteSpwRecord(int32_t kind) {
    fs::path path;
    try {
        path = LogPath();
    } catch (const HostError& e) {
        return e.status();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return 1;
    const std::string record = SpwRecord(kind == 1 ? 'u' : 'c', local);

    if (!EnsureFileExists(path)) return 1;
    const auto turn = TakeTurn(path);
    if (!turn) return 1;
    std::vector<std::string> records = SpwRecordsOf(ReadLog(path));
    AddSpwRecord(records, record);
    return Rewrite(path, records) ? 0 : 1;
}

int32_t LastSpwTimes(char* lastUse, char* lastChange) {
    if (lastUse == nullptr || lastChange == nullptr) return 1;
    fs::path path;
    try {
        path = LogPath();
    } catch (const HostError& e) {
        return e.status();
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) return EnsureFileExists(path) ? 0 : 1;

    std::ifstream in(path, std::ios::binary);
    if (!in) return 1;
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    std::fill_n(lastUse, kOutputBytes, 0);
    std::fill_n(lastChange, kOutputBytes, 0);
    // Every line counts here, however long the file has grown.
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty()) continue;
        if (line[0] == 'u') CopyAfterKind(line, lastUse);
        if (line[0] == 'c') CopyAfterKind(line, lastChange);
    }
    return 0;
}

}  // namespace tarvos::hostenv
