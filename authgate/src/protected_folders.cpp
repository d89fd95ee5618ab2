/*
 * Builds a list of path prefixes that count as protected and tests paths against it. Build gathers
 * the system, program and product folders, the common data folders, the profile-base folders,
 * every recorded profile's application data, and per-drive "Vinterra" and recycle-bin folders. The
 * constructor uppercases them (ASCII letters only) and keeps the Windows drive root. Contains
 * matches a path by case-insensitive prefix, and also matches any item that sits directly in the
 * Windows drive's root.
 */
#include "protected_folders.h"

#include <optional>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "produtil/win_os_info_utility.h"
#include "profile_paths.h"

namespace tarvos::authgate {
namespace {

constexpr char16_t kProfileList[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Versions above this one have the "AppData" profile layout and "All Users" below the profiles.
constexpr int kLastOldLayoutVersion = 8;

// The trailing backslash is kept, so "C:\Users\me" gives "C:\Users\"; text with no backslash gives
// an empty string.
std::u16string ParentFolderOf(const std::u16string& folder) {
    const size_t slash = folder.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

// Registry failures add nothing, and profiles without a readable path are skipped. Each entry ends
// in a backslash, so it covers only that folder's contents.
void AddProfileListEntries(std::vector<std::u16string>& out, bool newLayout) {
    using namespace platform::registry;
    Key list;
    if (Key::Open(Root::kLocalMachine, kProfileList, kRead, list) != 0) return;
    std::vector<std::u16string> sids;
    if (list.SubKeyNames(sids) != 0) return;
    for (const std::u16string& sid : sids) {
        const std::u16string profile = ProfileImagePathOf(sid);
        if (profile.empty()) continue;
        out.push_back(profile + (newLayout ? u"\\AppData\\" : u"\\Application Data\\"));
    }
}

std::u16string RecycleFolderOf(const platform::Drive& drive) {
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    std::u16string root = {drive.letter, u':', u'\\'};
    // Windows 5.1 picks the name by file system, RECYCLED on FAT32 and RECYCLER otherwise; every
    // other version uses $RECYCLE.BIN.
    if (version.major == 5 && version.minor == 1) {
        return root + (drive.fileSystem == "FAT32" ? u"RECYCLED\\" : u"RECYCLER\\");
    }
    return root + u"$RECYCLE.BIN\\";
}

}  // namespace

std::u16string ToUpperPath(std::u16string_view path) {
    std::u16string upper(path);
    for (char16_t& c : upper) {
        // Only ASCII a–z change, so other letters must already agree in case to match.
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    }
    return upper;
}

ProtectedFolders::ProtectedFolders(std::vector<std::u16string> entries,
                                   std::u16string windowsFolder) {
    for (std::u16string& entry : entries) {
        if (!entry.empty()) entries_.push_back(ToUpperPath(entry));
    }
    // The root, such as "C:\", is kept only when the second character is a colon.
    if (windowsFolder.size() >= 3 && windowsFolder[1] == u':') {
        windowsDriveRoot_ = ToUpperPath(windowsFolder.substr(0, 3));
    }
}

ProtectedFolders ProtectedFolders::Build() {
    const int version = WinOSInfoUtility::GetVersion();
    const bool newLayout = version > kLastOldLayoutVersion;
    const platform::Account me = platform::CurrentAccount();
    std::vector<std::u16string> entries;

    const std::u16string windows = platform::WindowsFolder();
    // Entries without a trailing backslash match as plain text prefixes, so "C:\Windows" also
    // covers "C:\WindowsX\file".
    entries.push_back(windows);
    entries.push_back(platform::ProgramFilesFolder());
    // Product folders of types 0 and 2, each given a trailing backslash; empty ones are skipped.
    for (const int type : {0, 2}) {
        std::u16string folder = ProductUtility::GetPath(type);
        if (folder.empty()) continue;
        if (folder.back() != u'\\') folder.push_back(u'\\');
        entries.push_back(folder);
    }
    const std::u16string commonData = platform::CommonAppDataFolder();
    entries.push_back(commonData + u"\\Qarnco\\Vinterra");
    entries.push_back(commonData);

    const std::u16string profile = platform::ProfileFolder(me);
    const std::u16string profiles = ParentFolderOf(profile);
    if (!profiles.empty()) {
        if (newLayout) {
            entries.push_back(profiles + u"All Users\\Qarnco\\");
            entries.push_back(profiles + u"All Users");
            entries.push_back(profiles + u"Default");
            entries.push_back(profiles + u"Default User");
        } else {
            entries.push_back(profiles + u"Default User");
            entries.push_back(profiles + u"Default User\\Application Data\\");
        }
    }
    AddProfileListEntries(entries, newLayout);

    // Fixed drives get a Vinterra entry except the one holding the current profile. Every drive in
    // the table gets its recycle folder, whatever its type.
    const char16_t profileDrive = profile.empty() ? u'\0' : ToUpperPath(profile.substr(0, 1))[0];
    for (const platform::Drive& drive : platform::DriveTable()) {
        if (drive.type == platform::DriveType::kFixed && drive.letter != profileDrive) {
            entries.push_back(std::u16string{drive.letter, u':', u'\\'} + u"Vinterra\\");
        }
        entries.push_back(RecycleFolderOf(drive));
    }
    return ProtectedFolders(std::move(entries), windows);
}

// For example, with Windows at "C:\Windows", "c:\pagefile.sys" matches through the root rule,
// while "C:\Data\x" matches only if some entry covers it. The rest after the root must be
// non-empty and contain no backslash.
bool ProtectedFolders::Contains(std::u16string_view path) const {
    const std::u16string upper = ToUpperPath(path);
    for (const std::u16string& entry : entries_) {
        if (upper.starts_with(entry)) return true;
    }
    if (!windowsDriveRoot_.empty() && upper.starts_with(windowsDriveRoot_)) {
        const std::u16string_view rest = std::u16string_view(upper).substr(3);
        if (!rest.empty() && rest.find(u'\\') == std::u16string_view::npos) return true;
    }
    return false;
}

}  // namespace tarvos::authgate
