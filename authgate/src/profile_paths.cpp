#include "profile_paths.h"

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "produtil/win_os_info_utility.h"

namespace tarvos::authgate {
namespace {

constexpr char16_t kProfileList[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::u16string_view kSystemRootToken = u"%systemroot%";
constexpr std::u16string_view kSystemDriveToken = u"%SystemDrive%";
// Versions below this one keep application data under "Local Settings".
constexpr int kFirstAppDataLayoutVersion = 9;

std::u16string SystemDrive() {
    return platform::WindowsFolder().substr(0, 2);
}

}  // namespace

std::u16string ExpandProfilePath(std::u16string text) {
    // As the profile list is read elsewhere in the suite: the token is looked for anywhere, but
    // the replaced characters are always the first ones.
    if (text.find(kSystemRootToken) != std::u16string::npos) {
        return platform::WindowsFolder() + text.substr(kSystemRootToken.size());
    }
    if (text.find(kSystemDriveToken) != std::u16string::npos) {
        return SystemDrive() + text.substr(kSystemDriveToken.size());
    }
    return text;
}

std::u16string ProfileImagePathOf(std::u16string_view sid) {
    if (sid.empty()) return {};
    platform::registry::Key key;
    const std::u16string path = std::u16string(kProfileList) + u"\\" + std::u16string(sid);
    if (platform::registry::Key::Open(platform::registry::Root::kLocalMachine, path,
                                      platform::registry::kRead, key) != 0) {
        return {};
    }
    std::optional<std::u16string> value = key.GetString(u"ProfileImagePath");
    if (!value || value->empty()) return {};
    return ExpandProfilePath(std::move(*value));
}

std::u16string KeyStoreFolderOf(std::u16string_view sid) {
    const std::u16string profile = ProfileImagePathOf(sid);
    if (profile.empty()) return {};
    if (WinOSInfoUtility::GetVersion() < kFirstAppDataLayoutVersion) {
        return profile + u"\\Local Settings\\Application Data\\Qarnco\\Tarvos\\Data\\";
    }
    return profile + u"\\AppData\\Local\\Qarnco\\Tarvos\\Data\\";
}

}  // namespace tarvos::authgate
