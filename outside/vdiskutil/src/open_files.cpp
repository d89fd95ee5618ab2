/*
 * Walks each numeric /proc entry and follows the process's cwd and root links, the paths in its
 * maps file and every link in its fd folder, answering true at the first target at or below the
 * folder. Entries that cannot be read count as unused.
 */
#include "open_files.h"

#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Matches the folder exactly or the folder followed by '/': with folder "/mnt/a", "/mnt/a/x"
// matches but "/mnt/ab" does not.
bool IsUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

bool LinkIsUnder(const fs::path& link, const std::string& folder) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && IsUnder(target.string(), folder);
}

bool MapsUnder(const fs::path& maps, const std::string& folder) {
    std::ifstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        // A maps line's path begins at its first slash; anonymous mappings have none and are
        // skipped.
        const auto slash = line.find('/');
        if (slash != std::string::npos && IsUnder(line.substr(slash), folder)) return true;
    }
    return false;
}

}  // namespace

bool AnyProcessUses(const fs::path& folder) {
    // Trailing slashes are dropped so "/mnt/a/" compares as "/mnt/a". The size check keeps "/"
    // itself.
    std::string target = folder.lexically_normal().string();
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        if (LinkIsUnder(process.path() / "cwd", target) ||
            LinkIsUnder(process.path() / "root", target) ||
            MapsUnder(process.path() / "maps", target)) {
            return true;
        }
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            if (LinkIsUnder(fd.path(), target)) return true;
        }
    }
    return false;
}

}  // namespace tarvos::vdisk
