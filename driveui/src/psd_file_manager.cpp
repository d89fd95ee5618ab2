/*
 * Finds the Coffer images on the machine, decides which one is the current account's, and carries
 * out DriveMgr's open, close, create, resize and take-over steps on them. Init scans the data
 * folders into entries_. It marks images whose SID is not a listed account as adoptable, and it
 * picks currentIndex_ and selectedDataFolder_. SetCurrentPSDInfo copies DriveMgr's properties into
 * the cached state, capacity, used space and drive letter; the *Fresh methods ask DriveMgr again
 * each time instead. Taking over an image needs SetFreePSDPswd first, because it saves both
 * passwords, and then SetFreePSDUser, which moves the image into the caller's SID folder and falls
 * back on those saved passwords when the move fails. Paths are kept in Windows form and go through
 * Host before any file system call.
 */
#include "psd_file_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/folder_security.h"
#include "platform/known_folders.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "produtil/win_account_info_utility.h"
#include "ui_log.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"

namespace tarvos::driveui {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kDataBelowRoot[] = u"Vinterra\\Data";
constexpr char16_t kPrimaryBelowCommon[] = u"\\Qarnco\\";

// Used only to put UTF-16 paths into log lines.
std::string Narrow(std::u16string_view text) {
    return platform::WideToUtf8(text);
}

// Every file system helper below goes through this, so a path that cannot be converted reads as
// missing instead of throwing.
std::optional<fs::path> Host(std::u16string_view windowsPath) {
    try {
        return platform::ToHostPath(windowsPath);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

bool IsFolder(std::u16string_view windowsPath) {
    const auto host = Host(windowsPath);
    std::error_code error;
    return host && fs::is_directory(*host, error);
}

// symlink_status does not follow links, so a link (even a dangling one) counts as an existing
// file.
bool IsFile(std::u16string_view windowsPath) {
    const auto host = Host(windowsPath);
    std::error_code error;
    return host && fs::exists(fs::symlink_status(*host, error));
}

bool RemoveFile(std::u16string_view windowsPath) {
    const auto host = Host(windowsPath);
    return host && platform::DeleteFile(*host);
}

// "C:\" of "C:\a\b".
std::u16string RootOf(std::u16string_view path) {
    // "C:\a\b" gives "C:\"; a path without a backslash is returned whole.
    const size_t slash = path.find(u'\\');
    return std::u16string(
        path.substr(0, slash == std::u16string_view::npos ? path.size() : slash + 1));
}

std::u16string ParentOf(std::u16string_view path) {
    // "C:\a\b" gives "C:\a"; without a backslash the result is empty.
    const size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string_view::npos ? std::u16string()
                                              : std::u16string(path.substr(0, slash));
}

char16_t Upper(char16_t c) {
    // Only ASCII letters are folded; drive letters are compared this way.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameFirstCharacter(std::u16string_view a, std::u16string_view b) {
    return !a.empty() && !b.empty() && Upper(a[0]) == Upper(b[0]);
}

// Makes an image folder (the account's alone, hidden) when it is missing. False when it cannot be
// made or when what is there is no folder kept for the caller.
bool MakeImageFolder(std::u16string_view folder) {
    const auto host = Host(folder);
    if (!host) return false;
    uint32_t error = 0;
    if (!platform::MakeKeptFolder(*host, platform::FolderKeeping::kOwnerOnly, &error)) {
        LogFormat("CPSDFileManager MakeImageFolder refused %s error=%u", Narrow(folder).c_str(),
                  error);
        return false;
    }
    // Set only after MakeKeptFolder succeeds, whether the folder was new or already there.
    platform::SetFileAttributes(*host, platform::kAttrHidden | platform::kAttrDirectory);
    return true;
}

// Makes every missing level of a data folder, shared by the accounts and hidden. A drive root
// counts as made.
bool MakeDataFolder(std::u16string_view folder) {
    // Starts after the drive part, so "C:\ProgramData\..." first makes "C:\ProgramData", then each
    // deeper level in turn, up to the whole path.
    size_t at = folder.find(u'\\');
    if (at == std::u16string_view::npos) return false;
    while (at < folder.size()) {
        const size_t next = folder.find(u'\\', at + 1);
        const std::u16string_view level = folder.substr(0, next);
        at = next == std::u16string_view::npos ? folder.size() : next;
        // A level of three characters or fewer, such as "C:\", is a drive root and is not made.
        if (level.size() <= 3) continue;
        const auto host = Host(level);
        if (!host) return false;
        std::error_code ignored;
        // Checked before MakeKeptFolder so that only levels this call created get the hidden
        // attribute; existing folders keep their attributes.
        const bool existed = fs::exists(*host, ignored);
        uint32_t error = 0;
        if (!platform::MakeKeptFolder(*host, platform::FolderKeeping::kSharedByAccounts, &error)) {
            LogFormat("CPSDFileManager MakeDataFolder %s error=%u", Narrow(level).c_str(), error);
            return false;
        }
        if (!existed)
            platform::SetFileAttributes(*host, platform::kAttrHidden | platform::kAttrDirectory);
    }
    // The final check catches a whole path made of skipped levels, such as a bare root.
    return IsFolder(folder);
}

// True when root or the account of the SID owns the image's folder and the image: an image
// planted in a folder named for another account is not that account's.
bool BelongsToSid(const fs::path& image, const std::u16string& sid) {
    const auto uid = platform::UidOfSid(Narrow(sid));
    // A SID with no local account is not checked and is accepted.
    if (!uid) return true;
    for (const fs::path& path : {image.parent_path(), image}) {
        const auto status = platform::StatusOf(path, false);
        // An owner of 0 (root) is accepted; a path whose status cannot be read rejects the image.
        if (!status || (status->owner != 0 && status->owner != *uid)) return false;
    }
    return true;
}

}  // namespace

int ShowLanguageMessage(long owner, std::u16string_view key, uint32_t type) {
    const std::u16string text = CAgent::LangText(key);
    const std::u16string title = ProductUtility::GetName(ProductUtility::kProductName, false);
    return MessageBoxW(owner, text.c_str(), title.c_str(), type);
}

uint32_t LargestImageMB() {
    const auto version = platform::GetWindowsVersion();
    // Windows 5.1 gets the smaller limit; every other version gets kLargestImageMB.
    return version.major == 5 && version.minor == 1 ? kLargestImageMBOnXp : kLargestImageMB;
}

std::u16string PrimaryDataFolder() {
    // Common app data, then "\Qarnco\", then "Vinterra\Data", so no separator is added between the
    // two constants.
    return platform::CommonAppDataFolder() + kPrimaryBelowCommon + kDataBelowRoot;
}

uint32_t UsableFreeSpaceMB(std::u16string_view folder) {
    const auto host = Host(folder);
    // The first character is read as the drive letter below, so an empty folder returns 0 before
    // it is indexed.
    if (!host || folder.empty()) return 0;
    const auto bytes = platform::FreeBytesAvailable(*host);
    const auto fileSystem = platform::GetFileSystemName(Upper(folder[0]));
    if (!bytes || !fileSystem) return 0;
    uint64_t mb = *bytes / 1024 / 1024;
    // Example: 10240 MB free on a non-NTFS volume is cut to 4096, and 4096 - 30 returns 4066; 29
    // or less returns 0, and exactly 30 returns 0 through the subtraction.
    if (*fileSystem != "NTFS") mb = std::min<uint64_t>(mb, 4096);
    return mb <= 29 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(mb - 30, UINT32_MAX));
}

CPSDFileManager::CPSDFileManager(CofferCalls calls, MessageShower shower)
    : calls_(std::move(calls)), shower_(std::move(shower)) {
    try {
        const std::u16string store =
            platform::LocalAppDataFolder(platform::CurrentAccount()) + u"\\Qarnco\\Tarvos\\Data\\";
        RIZU_InitKeyStore(store.c_str());
    } catch (...) {
        // The key store is only needed to take an image over; that step reports its own failure.
    }
}

int CPSDFileManager::Show(long owner, std::u16string_view key, uint32_t type) const {
    return shower_ ? shower_(owner, key, type) : 0;
}

int32_t CPSDFileManager::InitImpl(bool create, long owner) {
    const std::u16string primary = PrimaryDataFolder();
    // Init returns 1 when the selected data folder exists; only in that case is no folder made
    // here.
    if (Init(primary, kImageName, owner, true) == 1) return 0;
    // selectedDataFolder_ was chosen by Init even on failure, so this makes exactly the folder
    // Init picked.
    if (!create || !MakeDataFolder(selectedDataFolder_)) return kNoDataFolder;
    imageName_ = kImageName;
    return 0;
}

int32_t CPSDFileManager::Init(std::u16string_view primaryFolder, std::u16string_view imageName,
                              long owner, bool scanOtherDrives) {
    owner_ = owner;
    imageName_ = std::u16string(imageName);
    const std::u16string primary(primaryFolder);
    std::vector<std::u16string> folders{primary};
    std::u16string candidate;
    // The candidate is the first folder whose drive has more than kUsableFolderMB usable, with the
    // primary tried before any other drive.
    bool primaryUsable = UsableFreeSpaceMB(RootOf(primary)) > kUsableFolderMB;
    if (primaryUsable) candidate = primary;
    if (scanOtherDrives) {
        auto drives = platform::DriveTable();
        // Sorting by letter makes both the scan order and the chosen candidate independent of the
        // order the drive table is listed in.
        std::sort(drives.begin(), drives.end(),
                  [](const auto& a, const auto& b) { return a.letter < b.letter; });
        for (const auto& drive : drives) {
            // Only fixed drives other than the primary's own letter are added; an empty primary
            // adds no other drive.
            if (drive.type != platform::DriveType::kFixed || primary.empty() ||
                Upper(primary[0]) == drive.letter) {
                continue;
            }
            const std::u16string root = std::u16string(1, drive.letter) + u":\\";
            folders.push_back(root + kDataBelowRoot);
            if (candidate.empty() && UsableFreeSpaceMB(root) > kUsableFolderMB) {
                candidate = folders.back();
            }
        }
    }

    const std::u16string currentSid = WinAccountInfoUtility::GetCurrentAccountSID();
    std::vector<std::u16string> accountSids;
    try {
        const WinAccountInfoUtility accounts;
        // Stops at the first empty SID or after kMostAccounts; if listing throws, accountSids
        // stays empty and every image found reads as unowned.
        for (size_t i = 0; i < kMostAccounts; ++i) {
            std::u16string sid = accounts.GetAccountSID(i);
            if (sid.empty()) break;
            accountSids.push_back(std::move(sid));
        }
    } catch (...) {
        LogLine("CPSDFileManager Init cannot list the accounts");
    }
    const uint32_t limit = LargestImageMB();

    bool selected = false;
    for (const std::u16string& dataFolder : folders) {
        const auto host = Host(dataFolder);
        std::error_code error;
        if (!host || !fs::is_directory(*host, error)) continue;
        std::vector<fs::path> images;
        // Errors end the walk of this folder but not the scan; folders that cannot be read are
        // skipped instead of stopping it.
        for (auto it = fs::recursive_directory_iterator(
                 *host, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Only regular files that are not links and whose name equals imageName_ exactly are
            // taken.
            if (it->is_regular_file(error) && !it->is_symlink(error) &&
                platform::Utf8ToWide(it->path().filename().string()) == imageName_) {
                images.push_back(it->path());
            }
        }
        // Sorted paths give a stable entry order, and for the same SID the later path wins the
        // current slot when both match.
        std::sort(images.begin(), images.end());
        for (const fs::path& image : images) {
            PSDFileEntry entry;
            entry.imagePath = platform::ToWindowsPath(image);
            entry.folder = ParentOf(entry.imagePath);
            entry.owner = GetUserNameFromPSDConfigFile(entry.folder);
            const std::u16string_view name = platform::FileNameOf(entry.folder);
            // Strips the first and last characters of the folder name, so "{S-1-5-21-x}" gives
            // "S-1-5-21-x"; a name shorter than two characters gives an empty SID.
            entry.sid = name.size() >= 2 ? std::u16string(name.substr(1, name.size() - 2))
                                         : std::u16string();
            entry.driveRoot = entry.imagePath.substr(0, 1) + u":\\";
            uint64_t mb = fs::file_size(image, error) / 1024 / 1024;
            if (error) continue;
            // Twenty MB are taken off any file of 21 MB or more, so a 120 MB file counts as 100; a
            // 20 MB file stays 20 and is then rejected as under kSmallestImageMB.
            if (mb >= 21) mb -= 20;
            if (mb < kSmallestImageMB || mb > limit) {
                LogFormat(
                    "CPSDFileManager Init Find a illgal PSD image file and filte it, image "
                    "path:%s, Size: %d",
                    Narrow(entry.imagePath).c_str(), static_cast<int>(mb));
                continue;
            }
            entry.capacity = static_cast<uint32_t>(mb);
            const bool owned =
                std::find(accountSids.begin(), accountSids.end(), entry.sid) != accountSids.end();
            // An image in a folder named for a local account must really be owned by that account
            // (or root), otherwise it is left out of entries_ entirely.
            if (owned && !BelongsToSid(image, entry.sid)) {
                LogFormat("CPSDFileManager Init skips an image its account does not own: %s",
                          Narrow(entry.imagePath).c_str());
                continue;
            }
            // No local account owns the SID, so the image can be taken over.
            if (!owned) MarkAdoptable(entry);
            if (entry.sid == currentSid) {
                selectedDataFolder_ = dataFolder;
                selected = true;
                // This can overwrite entry.capacity with DriveMgr's value when DriveMgr knows this
                // path.
                const int32_t checked = SetCurrentPSDInfo(entry);
                // When DriveMgr's properties cannot be read, the first image of the current SID
                // becomes current; when they can, only the image whose path DriveMgr reports
                // becomes current, and any other image of this SID is marked adoptable.
                if (checked == 0 && currentIndex_ == -1) {
                    currentIndex_ = static_cast<int32_t>(entries_.size());
                } else if (checked == 1 && pathMatched_) {
                    // A path match takes the slot even if an earlier image had taken it.
                    currentIndex_ = static_cast<int32_t>(entries_.size());
                } else {
                    MarkAdoptable(entry);
                }
            }
            entries_.push_back(std::move(entry));
        }
    }
    if (!selected) {
        // Without an image of this account, the first usable folder is chosen. spaceFlag_ is set
        // only when the primary is chosen, and is false there when even the primary lacks space;
        // CreateDefaultPSD refuses to create in that case.
        if (!candidate.empty() && candidate != primary) {
            selectedDataFolder_ = candidate;
        } else {
            selectedDataFolder_ = primary;
            spaceFlag_ = primaryUsable;
        }
    }
    return IsFolder(selectedDataFolder_) ? 1 : 0;
}

void CPSDFileManager::MarkAdoptable(PSDFileEntry& entry) {
    // The guard keeps adoptableCount_ equal to the number of flagged entries when an entry is
    // marked twice.
    if (entry.adoptable) return;
    entry.adoptable = true;
    ++adoptableCount_;
}

int32_t CPSDFileManager::SetCurrentPSDInfo(PSDFileEntry& entry) {
    PSDSetting setting{};
    if (calls_.properties(&setting) != 0) {
        pathMatched_ = false;
        return 0;
    }
    // Forces a terminator inside the buffer so the string_view below cannot read past it, whatever
    // DriveMgr left there.
    setting.imagePath[259] = 0;
    // Returns 1 when the path differs too; only pathMatched_ tells the caller the entry is not
    // DriveMgr's Coffer, and the cached state is then left unchanged.
    if (entry.imagePath != std::u16string_view(setting.imagePath)) {
        pathMatched_ = false;
        return 1;
    }
    pathMatched_ = true;
    entry.capacity = setting.capacity;
    capacity_ = setting.capacity;
    // Any closed value other than 1 reads as open.
    state_ = setting.closed == 1 ? State::kClosed : State::kOpen;
    used_ = setting.used;
    driveLetter_ = setting.driveLetter;
    return 1;
}

int32_t CPSDFileManager::Refresh() {
    if (currentIndex_ < 0) return 0;
    // Updates the cached state from the current entry; 0 without one.
    return SetCurrentPSDInfo(entries_[static_cast<size_t>(currentIndex_)]);
}

bool CPSDFileManager::IsOpenFresh() const {
    PSDSetting setting{};
    // Asks DriveMgr each time; a failed query reads as not open.
    return calls_.properties(&setting) == 0 && setting.closed == 0;
}

char16_t CPSDFileManager::DriveLetterFresh() const {
    PSDSetting setting{};
    // 0 both when the query fails and when the Coffer is closed; ShowOpenCoffer relies on this.
    if (calls_.properties(&setting) != 0 || setting.closed != 0) return 0;
    return setting.driveLetter;
}

const PSDFileEntry* CPSDFileManager::Current() const {
    return currentIndex_ < 0 ? nullptr : &entries_[static_cast<size_t>(currentIndex_)];
}

std::u16string CPSDFileManager::CurrentImagePath() const {
    return Current() ? Current()->imagePath : std::u16string();
}

std::u16string CPSDFileManager::CurrentDriveRoot() const {
    return Current() ? Current()->driveRoot : std::u16string();
}

uint32_t CPSDFileManager::CurrentCapacity() const {
    return Current() ? Current()->capacity : 0;
}

int32_t CPSDFileManager::OpenCoffer() {
    // DriveMgr's open reports success as 2; anything else, or having no current entry, leaves the
    // state unknown.
    if (Current() && calls_.open(CurrentImagePath().c_str()) == 2) {
        state_ = State::kOpen;
        return 1;
    }
    state_ = State::kUnknown;
    return 0;
}

int32_t CPSDFileManager::CloseCoffer() {
    // Success here is 1, unlike open's 2.
    if (calls_.close() == 1) {
        state_ = State::kClosed;
        return 1;
    }
    state_ = State::kUnknown;
    return 0;
}

int32_t CPSDFileManager::TryOpenCurrentPSD() {
    if (!Current()) return 0;
    // On any result but 2 the current image is flagged as adoptable, so it becomes a take-over
    // candidate.
    if (calls_.openOrClose(CurrentImagePath().c_str()) == 2) return 1;
    MarkAdoptable(entries_[static_cast<size_t>(currentIndex_)]);
    return 0;
}

int32_t CPSDFileManager::IsPSDLockable() {
    // Any nonzero answer is normalised to 1.
    return calls_.checkable(0) != 0 ? 1 : 0;
}

std::u16string CPSDFileManager::DataFolderOn(std::u16string_view root) const {
    const std::u16string common = platform::CommonAppDataFolder();
    // A root on the same drive letter as common app data gets the primary folder, not
    // "<root>Vinterra\Data".
    if (SameFirstCharacter(root, common)) return PrimaryDataFolder();
    std::u16string base(root);
    // "D:" and "D:\" both give "D:\Vinterra\Data".
    if (base.empty() || base.back() != u'\\') base += u'\\';
    return base + kDataBelowRoot;
}

std::u16string CPSDFileManager::TargetImagePath(std::u16string_view root) const {
    if (root.empty() || !Current()) return {};
    // On the current image's own drive the path is left as it is; elsewhere it becomes "<data
    // folder>\{<sid>}\Vinterra.vmdf".
    if (SameFirstCharacter(root, CurrentImagePath())) return CurrentImagePath();
    return DataFolderOn(root) + u"\\{" + Current()->sid + u"}\\" + kImageName;
}

int32_t CPSDFileManager::ChangeCurrentPSD(const char16_t* root, uint32_t capacityMB) {
    if (!Current()) return 0;
    PSDFileEntry& entry = entries_[static_cast<size_t>(currentIndex_)];
    std::u16string folder = entry.folder;
    std::u16string image = entry.imagePath;
    // A null or empty root means resizing in place with the current folder and image path.
    if (root != nullptr && root[0] != 0) {
        const std::u16string base = DataFolderOn(root);
        // The data folder is made only when the drive changes, but the image folder is made in
        // both cases.
        if (!SameFirstCharacter(root, entry.imagePath) && !MakeDataFolder(base)) {
            LogFormat("CPSDFileManager ChangeCurrentPSD cannot make %s", Narrow(base).c_str());
            return 0;
        }
        folder = base + u"\\{" + entry.sid + u"}";
        image = folder + u"\\" + kImageName;
        if (!MakeImageFolder(folder)) return 0;
    }
    const int32_t result = calls_.change(static_cast<int32_t>(capacityMB), image.c_str());
    // The entry is updated only after DriveMgr reports 0, so a failed change leaves it pointing at
    // the old image.
    if (result != 0) {
        LogFormat("CPSDFileManager ChangeCurrentPSD CofferChange error=%d", result);
        // Only code 7038 gets the reboot message; every nonzero code is logged and returns 0.
        if (result == 7038) Show(0, u"PSDMSG_CREATEFAIL_REBOOT", MB_OK | MB_ICONERROR);
        return 0;
    }
    entry.folder = folder;
    entry.imagePath = image;
    // The first three characters of an image path, such as "D:\".
    entry.driveRoot = image.substr(0, 3);
    entry.capacity = capacityMB;
    return 1;
}

int32_t CPSDFileManager::CreateDefaultPSD(std::u16string_view user) {
    PSDFileEntry* entry = nullptr;
    PSDFileEntry made;
    // An existing current entry is reused: the user is told, its image is deleted and its folder
    // and path are kept. This happens before the user and SID checks below.
    if (currentIndex_ >= 0) {
        entry = &entries_[static_cast<size_t>(currentIndex_)];
        Show(owner_, u"PSDMSG_DELETEFILETOCREATE", MB_OK | MB_ICONEXCLAMATION);
        RemoveFile(entry->imagePath);
        entry->capacity = kDefaultCapacityMB;
    }
    const std::u16string sid = WinAccountInfoUtility::GetCurrentAccountSID();
    if (user.empty() || sid.empty()) return 0;
    // Without a current entry, a new one is built under the selected data folder for the calling
    // account's SID.
    if (entry == nullptr) {
        made.driveRoot = RootOf(selectedDataFolder_);
        made.folder = selectedDataFolder_ + u"\\{" + sid + u"}";
        made.imagePath = made.folder + u"\\" + imageName_;
        made.owner = std::u16string(user);
        made.sid = sid;
        made.capacity = kDefaultCapacityMB;
        entry = &made;
    }
    const bool folderReady = MakeImageFolder(entry->folder);
    // Requires a made folder, no file already at the path, space as judged by Init, and DriveMgr's
    // init returning 0, checked in that order.
    if (folderReady && !IsFile(entry->imagePath) && spaceFlag_ &&
        calls_.init(entry->imagePath.c_str(), kDefaultCapacityMB, 0) == 0) {
        CreatePSDConfigFile(entry->folder, user);
        calls_.openOrClose(entry->imagePath.c_str());
        // A newly built entry is appended and becomes current; a reused entry already holds its
        // slot.
        if (entry == &made) {
            currentIndex_ = static_cast<int32_t>(entries_.size());
            entries_.push_back(std::move(made));
        }
        return 1;
    }
    // With spaceFlag_ false the failure is reported as lack of space, otherwise as needing a
    // reboot.
    Show(owner_, spaceFlag_ ? u"PSDMSG_CREATEFAIL_REBOOT" : u"PSDMSG_NOSPACETOCREATE",
         MB_OK | MB_ICONERROR);
    if (const auto userFile = ProductUtility::GetPath(ProductUtility::kDataFolder, u"user.dat");
        !userFile.empty()) {
        // The user.dat in the product data folder is deleted on every failure.
        RemoveFile(userFile);
    }
    // Only a half-made image of this call goes: a file that was there before is not ours to
    // delete (it may be another account's or a folder we were refused).
    if (folderReady && IsFile(entry->imagePath) && entry != &made) RemoveFile(entry->imagePath);
    if (folderReady && entry == &made && IsFile(made.imagePath)) RemoveFile(made.imagePath);
    return 0;
}

int32_t CPSDFileManager::SetFreePSDPswd(std::u16string_view typed, size_t index) {
    // An index outside entries_ fails before the stored password is read.
    if (index >= entries_.size()) return 0;
    std::u16string stored;
    try {
        stored = ProductUtility::ReadWindowsPassword();
    } catch (...) {
        return 0;
    }
    if (stored.empty()) return 0;
    PSDFileEntry& entry = entries_[index];
    if (!entry.adoptable) {
        // The stored password is wiped on every return after it has been read.
        platform::WipeContents(stored);
        return 0;
    }
    platform::SecretBuffer<char> storedAnsi(platform::WideToAnsi(stored));
    platform::WipeContents(stored);
    platform::SecretBuffer<char> typedAnsi(platform::WideToAnsi(typed));
    // If either conversion gives nothing, both buffers are emptied, and the call below then runs
    // with two empty strings.
    if (storedAnsi.empty() || typedAnsi.empty()) {
        storedAnsi = {};
        typedAnsi = {};
    }
    std::string typedText(typedAnsi.data(), typedAnsi.size());
    std::string storedText(storedAnsi.data(), storedAnsi.size());
    // Called as (image, typed, stored); a nonzero result means the typed password did not open the
    // image.
    const int32_t result =
        RIZU_ChangePasswordOfPSDW(entry.imagePath.c_str(), typedText.c_str(), storedText.c_str());
    platform::WipeContents(typedText);
    platform::WipeContents(storedText);
    if (result != 0) {
        LogLine("CPSDFileManager SetFreePSDPswd pswd incorrect");
        return 0;
    }
    // After a take-over is accepted, the current account's other image and its owner file are
    // deleted, with a message first. currentIndex_ still points at that entry until SetFreePSDUser
    // moves it.
    if (currentIndex_ >= 0 && static_cast<size_t>(currentIndex_) != index) {
        const PSDFileEntry& current = entries_[static_cast<size_t>(currentIndex_)];
        Show(owner_, u"PSDMSG_DELETEFILETOCREATE", MB_OK | MB_ICONEXCLAMATION);
        RemoveFile(current.imagePath);
        RemoveFile(current.folder + u"\\" + kOwnerFileName);
    }
    // Both passwords are kept for SetFreePSDUser's fallback, so that call depends on this one
    // having succeeded first.
    typedPassword_ = std::move(typedAnsi);
    storedPassword_ = std::move(storedAnsi);
    return 1;
}

int32_t CPSDFileManager::SetFreePSDUser(std::u16string_view user, size_t index) {
    // Only an adoptable entry can be taken over.
    if (index >= entries_.size() || !entries_[index].adoptable) return 0;
    PSDFileEntry& entry = entries_[index];
    const std::u16string sid = WinAccountInfoUtility::GetCurrentAccountSID();
    const std::u16string parent = ParentOf(entry.folder);
    // The new folder sits next to the old one and carries the caller's SID, for example
    // "...\Data\{S-old}" becomes "...\Data\{S-mine}".
    const std::u16string folder = parent + u"\\{" + sid + u"}";
    const std::u16string image =
        folder + u"\\" + std::u16string(platform::FileNameOf(entry.imagePath));
    // If the folder already carries the caller's SID, nothing moves. Only the current entry's
    // adoptable flag is cleared, and currentIndex_ is left unchanged.
    if (folder == entry.folder) {
        if (Current()) {
            PSDFileEntry& current = entries_[static_cast<size_t>(currentIndex_)];
            if (current.adoptable) {
                current.adoptable = false;
                --adoptableCount_;
            }
        }
        return 1;
    }
    const auto oldHost = Host(entry.folder);
    const auto newHost = Host(folder);
    const auto oldImage = Host(entry.imagePath);
    const auto newImage = Host(image);
    if (!oldHost || !newHost || !oldImage || !newImage) return 0;
    std::error_code error;
    // The folder keeps the image from other accounts; a folder of another account is not taken
    // over by name, only the image moves into a folder of the caller's own.
    bool moved = false;
    if (!fs::exists(*newHost, error)) {
        // When no folder of the caller's exists yet, the whole folder, owner file included, is
        // renamed. It is then limited to the owner and guests are shut out, and a failure of
        // either of those two steps is ignored.
        fs::rename(*oldHost, *newHost, error);
        moved = !error;
        if (moved) {
            platform::SetFileMode(*newHost, 0700);
            try {
                platform::ShutOutGuests(*newHost);
            } catch (const platform::SystemError&) {
            }
        }
    }
    if (!moved) {
        // If the rename failed or the caller's folder already exists, only the image is moved,
        // into a folder made for the caller.
        if (MakeImageFolder(folder)) {
            error.clear();
            fs::rename(*oldImage, *newImage, error);
            moved = !error;
        }
    }
    if (!moved) {
        std::string typedText(typedPassword_.data(), typedPassword_.size());
        std::string storedText(storedPassword_.data(), storedPassword_.size());
        // When nothing could be moved, the password change is called with the saved passwords in
        // the opposite order to SetFreePSDPswd's call, and 0 is returned with the entry unchanged.
        RIZU_ChangePasswordOfPSDW(entry.imagePath.c_str(), storedText.c_str(), typedText.c_str());
        platform::WipeContents(typedText);
        platform::WipeContents(storedText);
        return 0;
    }
    const std::u16string oldFolder = entry.folder;
    entry.owner = std::u16string(user);
    entry.sid = sid;
    entry.folder = folder;
    entry.imagePath = image;
    // Writes the new owner name. When the folder was renamed whole, this replaces the moved owner
    // file, and the removal below finds nothing at the old path.
    CreatePSDConfigFile(folder, user);
    if (oldFolder != folder) RemoveFile(oldFolder + u"\\" + kOwnerFileName);
    currentIndex_ = static_cast<int32_t>(index);
    entry.adoptable = false;
    // The guard keeps the count from wrapping below zero.
    if (adoptableCount_ > 0) --adoptableCount_;
    return 1;
}

bool CPSDFileManager::CreatePSDConfigFile(std::u16string_view folder, std::u16string_view user) {
    const auto host = Host(std::u16string(folder) + u"\\" + kOwnerFileName);
    if (!host) return false;
    // Any older owner file is deleted first, so the create-new open below does not fail on an
    // existing file.
    platform::DeleteFile(*host);
    try {
        platform::File file =
            platform::File::OpenOwn(*host, platform::kOwnWrite | platform::kOwnCreateNew, 0644);
        std::string bytes;
        // Each UTF-16 unit is written low byte then high byte with no terminator; u"A" gives the
        // bytes 0x41, 0x00.
        for (char16_t c : user) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        try {
            file.Write(std::as_bytes(std::span(bytes)));
        } catch (const platform::SystemError& failure) {
            LogFormat(
                "CPSDFileManager  CreatePSDConfigFile Could not write to file error=%u>>>\r\n",
                failure.code());
            return false;
        }
        file.Close();
    } catch (const platform::SystemError& failure) {
        LogFormat("CPSDFileManager  CreatePSDConfigFile create file error=%u>>>\r\n",
                  failure.code());
        return false;
    }
    // Marked hidden only after a complete write and close.
    platform::SetFileAttributes(*host, platform::kAttrHidden);
    return true;
}

std::u16string CPSDFileManager::GetUserNameFromPSDConfigFile(std::u16string_view folder) {
    const auto host = Host(std::u16string(folder) + u"\\" + kOwnerFileName);
    std::error_code error;
    if (!host || !fs::exists(*host, error)) return {};
    // A single read of at most 520 bytes, which caps the name at 260 UTF-16 units.
    std::byte bytes[520] = {};
    size_t got = 0;
    try {
        platform::File file =
            platform::File::OpenOwn(*host, platform::kOwnRead | platform::kOwnNonBlocking);
        try {
            got = file.Read(bytes);
        } catch (const platform::SystemError& failure) {
            LogFormat("CPSDFileManager  GetUserNameFromPSDConfigFile read file error=%u>>>\r\n",
                      failure.code());
            return {};
        }
    } catch (const platform::SystemError& failure) {
        LogFormat("CPSDFileManager  GetUserNameFromPSDConfigFile create file error=%u>>>\r\n",
                  failure.code());
        return {};
    }
    std::u16string name;
    // Rebuilds little-endian units; an odd trailing byte is ignored, and the first zero unit ends
    // the name.
    for (size_t i = 0; i + 1 < got; i += 2) {
        const auto c = static_cast<char16_t>(std::to_integer<uint8_t>(bytes[i]) |
                                             std::to_integer<uint8_t>(bytes[i + 1]) << 8);
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

int32_t CPSDFileManager::NthAdoptable(size_t n) const {
    // n counts only adoptable entries: with flags false, true, false, true, n = 1 returns index 3.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].adoptable) continue;
        if (n == 0) return static_cast<int32_t>(i);
        --n;
    }
    return -1;
}

}  // namespace tarvos::driveui
