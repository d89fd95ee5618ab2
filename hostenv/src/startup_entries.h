#pragma once
// Start-up state kept in the settings: the Coffer's loader status (item 20), the capacity-change
// resumption entry (item 14, the machine Run value "Tarvos Loader") and its progress (item 16), the
// TPM flag (item 19) and the option-pack flags (items 35-42). Failures throw HostError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvos::hostenv {

enum class LoaderStatus : int32_t {
    kDisabled = 0,
    kHidden = 1,
    kActive = 2,
    kChangeSuperPassword = 3,
    kWithTpm = 4,
    kWithoutTpm = 5,
};

void WriteLoaderStatus(LoaderStatus status);
// The decimal value of item 20.
int32_t ReadLoaderStatus();

// Registers "<installation folder>\x86\TRVDeamon.exe 1 <temporary image>" to run at the next logon.
void EnableResumption(std::u16string_view tempImagePath);
// Cuts the entry after the "1" that follows the program, so that nothing is resumed.
void DisableResumption();
// The temporary image path of a pending resumption; nullopt when none is pending. A pending path
// that is no usable path (260 characters or more, no ":\") is discarded: the entry is disabled and
// the status of that write is what the caller sees.
std::optional<std::u16string> PendingResumptionPath();

void WriteCapacityChangeProgress(uint32_t progress);  // 3007 for 12 or more
int32_t ReadCapacityChangeProgress();

void WriteEncWithTpm(int32_t flag);  // 3007 unless 0 or 1
bool ReadEncWithTpm();

// An option-pack item's flag: 1 when its value reads as the integer 1; any failure answers 0.
bool OptionPackFlag(int32_t item);

}  // namespace tarvos::hostenv
