#pragma once
// CPSDFileManager: the Coffer images of the machine, which one is the current account's and which
// ones no account here owns, and the steps that open, close, create, resize, move and take over an
// image through DriveMgr.
//
// Image folders are "{<owner's SID>}" inside a data folder: the primary one,
// C:\ProgramData\Qarnco\Vinterra\Data, and <root>Vinterra\Data on every other fixed drive. Beside
// each image "Vinterra.vmdf" lies its owner file "Coffer.dat" (the owner's user name, UTF-16LE).
// A data folder is shared by every account (sticky: nobody removes another's folder); an image
// folder is its owner's alone, and the guest group is shut out of both.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drivemgr/drivemgr.h"
#include "platform/secret.h"

namespace tarvos::driveui {

inline constexpr char16_t kImageName[] = u"Vinterra.vmdf";
inline constexpr char16_t kOwnerFileName[] = u"Coffer.dat";
inline constexpr uint32_t kDefaultCapacityMB = 100;
inline constexpr uint32_t kSmallestImageMB = 30;
inline constexpr uint32_t kLargestImageMB = 50000;
inline constexpr uint32_t kLargestImageMBOnXp = 30000;
inline constexpr uint32_t kUsableFolderMB = 100;
inline constexpr size_t kMostAccounts = 32;
// InitImpl's failure.
inline constexpr int32_t kNoDataFolder = static_cast<int32_t>(0x80004005u);

struct PSDFileEntry {
    std::u16string driveRoot;  // "C:\"
    std::u16string imagePath;
    std::u16string folder;
    std::u16string owner;   // from the owner file, empty without one
    std::u16string sid;     // the folder's name without its braces
    uint32_t capacity = 0;  // MB
    bool adoptable = false;
};

// DriveMgr's exports as the manager calls them; tests put recording ones in their place.
struct CofferCalls {
    std::function<int32_t(PSDSetting*)> properties = CofferProperties;
    std::function<int32_t(const char16_t*)> open = CofferOpen;
    std::function<int32_t()> close = CofferClose;
    std::function<int32_t(const char16_t*)> openOrClose = CofferOpenorClose;
    std::function<int32_t(int32_t)> checkable = CofferCheckable;
    std::function<int32_t(const char16_t*, int32_t, int32_t)> init = CofferInit;
    std::function<int32_t(int32_t, const char16_t*)> change = CofferChange;
};

// A message box with a language text and the product name as title; its answer (0 without a UI
// application). Tests put their own in place.
using MessageShower = std::function<int(long owner, std::u16string_view key, uint32_t type)>;
int ShowLanguageMessage(long owner, std::u16string_view key, uint32_t type);

// Usable free space of a folder's volume in MB: what the caller may use, at most 4096 MB on a
// file system other than NTFS, less 30 (0 at 29 or less; 0 when the volume cannot be asked).
uint32_t UsableFreeSpaceMB(std::u16string_view folder);
// The largest capacity an image may have on this machine (30000 MB on Windows 5.1).
uint32_t LargestImageMB();
// C:\ProgramData\Qarnco\Vinterra\Data
std::u16string PrimaryDataFolder();

class CPSDFileManager {
public:
    enum class State { kUnknown = 0, kOpen = 1, kClosed = 2 };

    explicit CPSDFileManager(CofferCalls calls = {}, MessageShower shower = ShowLanguageMessage);
    CPSDFileManager(const CPSDFileManager&) = delete;
    CPSDFileManager& operator=(const CPSDFileManager&) = delete;

    // 0 ready; kNoDataFolder when no data folder is there (or, with create, can be made).
    int32_t InitImpl(bool create, long owner);
    // 1 when the selected data folder exists.
    int32_t Init(std::u16string_view primaryFolder, std::u16string_view imageName, long owner,
                 bool scanOtherDrives);

    // 1 checked (PathMatched() tells whether the entry is the Coffer DriveMgr knows), 0 when the
    // properties cannot be had.
    int32_t SetCurrentPSDInfo(PSDFileEntry& entry);
    int32_t Refresh();
    bool IsOpenCached() const { return state_ == State::kOpen; }
    bool IsOpenFresh() const;
    char16_t DriveLetterCached() const { return driveLetter_; }
    char16_t DriveLetterFresh() const;

    const PSDFileEntry* Current() const;
    std::u16string CurrentImagePath() const;
    std::u16string CurrentDriveRoot() const;
    uint32_t CurrentCapacity() const;

    int32_t OpenCoffer();
    int32_t CloseCoffer();
    int32_t TryOpenCurrentPSD();
    int32_t IsPSDLockable();
    int32_t ChangeCurrentPSD(const char16_t* root, uint32_t capacityMB);
    // Where the current image goes on that drive; empty without a root or a current entry.
    std::u16string TargetImagePath(std::u16string_view root) const;
    int32_t CreateDefaultPSD(std::u16string_view user);
    int32_t SetFreePSDPswd(std::u16string_view typed, size_t index);
    int32_t SetFreePSDUser(std::u16string_view user, size_t index);
    static bool CreatePSDConfigFile(std::u16string_view folder, std::u16string_view user);
    static std::u16string GetUserNameFromPSDConfigFile(std::u16string_view folder);
    // The list index of the n-th adoptable entry (from 0), -1 when there are fewer.
    int32_t NthAdoptable(size_t n) const;

    const std::vector<PSDFileEntry>& Entries() const { return entries_; }
    State state() const { return state_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t used() const { return used_; }
    bool spaceFlag() const { return spaceFlag_; }
    uint32_t adoptableCount() const { return adoptableCount_; }
    int32_t currentIndex() const { return currentIndex_; }
    const std::u16string& selectedDataFolder() const { return selectedDataFolder_; }
    bool pathMatched() const { return pathMatched_; }
    long owner() const { return owner_; }
    // A message box through the manager's shower.
    int Show(long owner, std::u16string_view key, uint32_t type) const;

private:
    void MarkAdoptable(PSDFileEntry& entry);
    std::u16string DataFolderOn(std::u16string_view root) const;

    CofferCalls calls_;
    MessageShower shower_;
    std::vector<PSDFileEntry> entries_;
    long owner_ = 0;
    State state_ = State::kUnknown;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    bool spaceFlag_ = true;
    uint32_t adoptableCount_ = 0;
    int32_t currentIndex_ = -1;
    char16_t driveLetter_ = u'A';
    std::u16string selectedDataFolder_;
    std::u16string imageName_ = kImageName;
    platform::SecretBuffer<char> typedPassword_;
    platform::SecretBuffer<char> storedPassword_;
    bool pathMatched_ = false;
};

}  // namespace tarvos::driveui
