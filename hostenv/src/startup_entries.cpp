#include "startup_entries.h"

#include "error.h"
#include "hostenv/status.h"
#include "paths.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

constexpr uint32_t kEntryBytes = 584;
constexpr uint32_t kNumberBytes = 256;
constexpr uint32_t kOptionPackBytes = 8;
constexpr uint32_t kProgressLimit = 12;

constexpr std::u16string_view kProgram = u"TRVDeamon.exe";
constexpr std::u16string_view kExtension = u".exe";
// ".exe 1": what stays of the entry when nothing is to be resumed.
constexpr size_t kKeptAfterExtension = 6;
// ".exe 1 ": the pending path starts after it.
constexpr size_t kPathAfterExtension = 7;
// A path counts as pending only when more than 8 characters follow the start of ".exe".
constexpr size_t kMinimumTailForPath = 9;

std::u16string NumberText(int64_t value) {
    return Ascii(std::to_string(value));
}

}  // namespace

void WriteLoaderStatus(LoaderStatus status) {
    WriteItem(item::kLoaderStatus, NumberText(int32_t(status)));
}

int32_t ReadLoaderStatus() {
    return LongValue(ReadItemText(item::kLoaderStatus, kNumberBytes));
}

void EnableResumption(std::u16string_view tempImagePath) {
    std::u16string entry = ReadItemText(item::kSystemDirX86, kEntryBytes);
    if (entry.empty() || entry.back() != u'\\') entry.push_back(u'\\');
    entry.append(kProgram).append(u" 1 ").append(tempImagePath);
    WriteItem(item::kResumptionEntry, entry);
}

void DisableResumption() {
    std::u16string entry = ReadItemText(item::kResumptionEntry, kEntryBytes);
    const size_t extension = entry.find(kExtension);
    // An entry without a program in it was not written by the suite and holds nothing to cut.
    if (extension == std::u16string::npos) return;
    if (entry.size() > extension + kKeptAfterExtension) {
        entry.resize(extension + kKeptAfterExtension);
    }
    WriteItem(item::kResumptionEntry, entry);
}

std::optional<std::u16string> PendingResumptionPath() {
    const std::u16string entry = ReadItemText(item::kResumptionEntry, kEntryBytes);
    const size_t extension = entry.find(kExtension);
    if (extension == std::u16string::npos || entry.size() - extension < kMinimumTailForPath) {
        return std::nullopt;
    }
    std::u16string path = entry.substr(extension + kPathAfterExtension);
    // The caller's buffer holds 260 characters with the terminator.
    if (path.size() >= kMaxPath || path.find(u":\\") == std::u16string::npos) {
        DisableResumption();
        return std::nullopt;
    }
    return path;
}

void WriteCapacityChangeProgress(uint32_t progress) {
    if (progress >= kProgressLimit) Fail(HT_E_INVALID);
    WriteItem(item::kCapacityChangeProgress, NumberText(progress));
}

int32_t ReadCapacityChangeProgress() {
    return LongValue(ReadItemText(item::kCapacityChangeProgress, kNumberBytes));
}

void WriteEncWithTpm(int32_t flag) {
    if (flag != 0 && flag != 1) Fail(HT_E_INVALID);
    WriteItem(item::kEncWithTpm, flag == 1 ? u"1" : u"0");
}

bool ReadEncWithTpm() {
    return LongValue(ReadItemText(item::kEncWithTpm, kNumberBytes)) == 1;
}

bool OptionPackFlag(int32_t item) {
    try {
        return LongValue(ReadItemText(item, kOptionPackBytes)) == 1;
    } catch (...) {
        return false;
    }
}

}  // namespace tarvos::hostenv
