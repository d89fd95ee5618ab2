/*
 * Decides whether a host path counts as a system item. SystemItems gathers, once per object, the
 * machine root, the drives' target folders and the folded Windows system folders. Contains
 * resolves the path and tests it against the host system folders, the machine root's own files,
 * drive roots, those Windows folders and the profile folders. IsSystemItem builds a fresh
 * SystemItems on each call.
 */
#include "produtil/system_items.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "paths/product_folders.h"
#include "platform/known_folders.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"

namespace produtil {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 13> kHostSystemFolders{
    "/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
    "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr"};

// Matches the folder itself or a path below it: "/usr" matches "/usr/lib" but not "/usrx".
bool IsBelowHostFolder(const fs::path& path, std::string_view folder) {
    const std::string text = path.string();
    return text == folder ||
           (text.starts_with(folder) && text.size() > folder.size() && text[folder.size()] == '/');
}

// Lowers ASCII letters and turns slashes into backslashes, then drops trailing backslashes while
// keeping "c:\"; for example, "C:/Program Files/" gives "c:\program files".
std::u16string Folded(std::u16string text) {
    for (char16_t& c : text) {
        if (c == u'/') c = u'\\';
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    while (text.size() > 3 && text.back() == u'\\')
        text.pop_back();
    return text;
}

bool IsSameOrBelow(const std::u16string& path, const std::u16string& folder) {
    if (path == folder) return true;
    // A folder ending in a backslash, such as "c:\", covers anything on that drive. Otherwise the
    // next character must be a backslash, so "c:\windowsold" is not below "c:\windows".
    return path.size() > folder.size() && path.starts_with(folder) &&
           (folder.back() == u'\\' || path[folder.size()] == u'\\');
}

}  // namespace

SystemItems::SystemItems() {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(tarvos::platform::MachineRoot(), ec);
    if (!ec) machineRoot_ = root;
    for (const auto& drive : tarvos::platform::DriveTable()) {
        const fs::path target = fs::weakly_canonical(drive.target, ec);
        // A drive mapped to the host root is skipped, because every path would lie in its folder
        // and the machine-root test below could never succeed.
        if (ec || target == target.root_path()) continue;
        driveFolders_.push_back(target);
    }
    using namespace tarvos::platform;
    for (const std::u16string& folder :
         {WindowsFolder(), ProgramFilesFolder(), CommonAppDataFolder(), ProductFolder()}) {
        windowsFolders_.push_back(Folded(folder));
    }
}

bool SystemItems::Contains(const fs::path& hostPath) const {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(hostPath, ec);
    // A path that cannot be resolved is treated as a system item.
    if (ec) return true;
    if (resolved == resolved.root_path()) return true;
    if (std::any_of(kHostSystemFolders.begin(), kHostSystemFolders.end(),
                    [&](std::string_view folder) { return IsBelowHostFolder(resolved, folder); })) {
        return true;
    }
    // The machine root's own files (drive table, registry, objects): below the root but in no
    // drive's folder other than the host's own root.
    if (machineRoot_ && IsBelowHostFolder(resolved, machineRoot_->string()) &&
        std::none_of(driveFolders_.begin(), driveFolders_.end(), [&](const fs::path& folder) {
            return IsBelowHostFolder(resolved, folder.string());
        })) {
        return true;
    }
    const std::u16string path = Folded(tarvos::platform::ToWindowsPath(resolved));
    // A drive root ("c:" or "c:\").
    if (path.size() <= 3 && path.size() >= 2 && path[1] == u':') return true;
    for (const std::u16string& folder : windowsFolders_) {
        if (IsSameOrBelow(path, folder)) return true;
    }
    // The profiles folder and each profile folder, but not what the profiles hold.
    const std::u16string profiles = Folded(u"C:\\Users");
    if (path == profiles) return true;
    if (path.starts_with(profiles + u"\\") &&
        path.find(u'\\', profiles.size() + 1) == std::u16string::npos) {
        return true;
    }
    return false;
}

bool IsSystemItem(const fs::path& hostPath) {
    return SystemItems().Contains(hostPath);
}

}  // namespace produtil
