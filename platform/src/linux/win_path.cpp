#include "platform/win_path.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/file.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

char16_t UpperLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

DriveType ParseDriveType(const std::string& word) {
    if (word == "removable") return DriveType::kRemovable;
    if (word == "remote") return DriveType::kRemote;
    if (word == "cdrom") return DriveType::kCdRom;
    if (word == "ramdisk") return DriveType::kRamDisk;
    if (word == "fixed") return DriveType::kFixed;
    return DriveType::kUnknown;
}

std::vector<Drive> DefaultDrives(const fs::path& root) {
    return {Drive{u'C', root / "drive_c", DriveType::kFixed, "NTFS"},
            Drive{u'Z', "/", DriveType::kFixed, ""}};
}

// The components of a path, with "." dropped and ".." taken back, never above the first one.
std::vector<std::u16string> NormalComponents(std::u16string_view rest) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i]))
            ++i;
        size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j]))
            ++j;
        if (j > i) {
            std::u16string part(rest.substr(i, j - i));
            if (part == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != u".") {
                parts.push_back(std::move(part));
            }
        }
        i = j;
    }
    return parts;
}

// The path with every symbolic link of its existing part resolved; as it is when that fails.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved.lexically_normal();
}

// How many components deep the folder is when it holds the path (both absolute and normal), with
// the part of the path below it in *rest.
std::optional<size_t> HeldDepth(const fs::path& path, const fs::path& folder, fs::path& rest) {
    auto f = folder.begin();
    auto p = path.begin();
    size_t depth = 0;
    for (; f != folder.end() && !f->empty(); ++f, ++p, ++depth) {
        if (p == path.end() || *p != *f) return std::nullopt;
    }
    rest.clear();
    for (; p != path.end(); ++p)
        rest /= *p;
    return depth;
}

fs::path JoinHost(fs::path base, const std::vector<std::u16string>& parts) {
    for (const auto& part : parts) {
        base /= WideToUtf8(part);
    }
    return base;
}

bool SameDeviceName(std::u16string_view a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperLetter(a[i]) != UpperLetter(char16_t(static_cast<unsigned char>(b[i])))) {
            return false;
        }
    }
    return true;
}

// "NAME\rest" of a device path ("\\.\NAME\rest"), when the device table has NAME.
std::optional<fs::path> DeviceFolder(std::u16string_view rest) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end]))
        ++end;
    const std::u16string_view name = rest.substr(0, end);
    if (name.empty()) return std::nullopt;
    std::ifstream in(MachineRoot() / "devices");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string device, target;
        if (!(words >> device >> target) || device[0] == '#') continue;
        if (!SameDeviceName(name, device)) continue;
        const fs::path folder =
            fs::path(target).is_absolute() ? fs::path(target) : MachineRoot() / target;
        return JoinHost(folder, NormalComponents(rest.substr(end)));
    }
    return std::nullopt;
}

// The drive table as the file says now. Every path translation asks for it, and a folder of many
// small files is translated several times per file, so the parsed table is kept and read again
// only when the machine root or the file's identity, size or change time are no longer those it
// was read with (a rewrite in place changes the time, one renamed into place the inode too).
// File times move in clock ticks, so two writes close together can share one: a table whose file
// changed less than a second before it was read is not kept, and any later write then shows a
// later time.
constexpr int64_t kSettledNs = 1'000'000'000;

struct DriveTableCache {
    std::mutex mutex;
    fs::path root;
    std::optional<FileStatus> file;  // of the file parsed; nullopt: there was none
    std::vector<Drive> drives;
    bool valid = false;
};

std::vector<Drive> ReadDriveTable(const fs::path& root) {
    std::ifstream in(root / "drives");
    if (!in) {
        return DefaultDrives(root);
    }
    std::vector<Drive> drives;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string letter, target, type, fileSystem;
        if (!(words >> letter) || letter[0] == '#') continue;
        if (letter.size() != 2 || letter[1] != ':' || !IsLetter(char16_t(letter[0]))) continue;
        if (!(words >> target)) continue;
        words >> type >> fileSystem;
        Drive drive;
        drive.letter = UpperLetter(char16_t(letter[0]));
        drive.target = fs::path(target).is_absolute() ? fs::path(target) : root / target;
        drive.type = type.empty() ? DriveType::kFixed : ParseDriveType(type);
        drive.fileSystem = fileSystem;
        drives.push_back(std::move(drive));
    }
    return drives;
}

}  // namespace

std::vector<Drive> DriveTable() {
    static DriveTableCache cache;
    const fs::path root = MachineRoot();
    const fs::path file = root / "drives";
    std::optional<FileStatus> status;
    try {
        status = StatusOf(file);
    } catch (const SystemError&) {
        return ReadDriveTable(root);  // cannot be asked: read as before, keep nothing
    }
    const auto same = [](const std::optional<FileStatus>& a, const std::optional<FileStatus>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->SameFileAs(*b) && a->size == b->size && a->changedNs == b->changedNs);
    };
    const std::lock_guard lock(cache.mutex);
    if (!cache.valid || cache.root != root || !same(cache.file, status)) {
        cache.drives = ReadDriveTable(root);
        cache.root = root;
        cache.file = status;
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        cache.valid = !status || now - status->changedNs > kSettledNs;
    }
    return cache.drives;
}

std::optional<Drive> FindDrive(char16_t letter) {
    for (auto& drive : DriveTable()) {
        if (drive.letter == UpperLetter(letter)) return drive;
    }
    return std::nullopt;
}

fs::path ToHostPath(std::u16string_view path) {
    if (path.empty()) {
        throw SystemError(kErrorPathNotFound, "empty path");
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // "\\?\C:\..." and "\\.\C:\..." name a file on a drive; every other path that starts with
        // two separators names a network share, a volume or a device, none of which the host has.
        const bool prefixed = path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' &&
                              (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
        const std::u16string_view rest = prefixed ? path.substr(4) : std::u16string_view();
        if (!(rest.size() >= 3 && IsLetter(rest[0]) && rest[1] == u':' && IsSeparator(rest[2]))) {
            if (prefixed) {
                if (auto folder = DeviceFolder(rest)) return *folder;
            }
            throw SystemError(kErrorInvalidName,
                              "network and device paths are not supported: " + WideToUtf8(path));
        }
        path = rest;
    }
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') {
        auto drive = FindDrive(path[0]);
        if (!drive) {
            throw SystemError(kErrorPathNotFound, "no drive " + WideToUtf8(path.substr(0, 2)));
        }
        return JoinHost(drive->target, NormalComponents(path.substr(2)));
    }
    if (IsSeparator(path[0])) {
        return JoinHost("/", NormalComponents(path));
    }
    std::u16string relative(path);
    for (auto& c : relative) {
        if (c == u'\\') c = u'/';
    }
    return fs::path(WideToUtf8(relative));
}

std::u16string ToWindowsPath(const fs::path& hostPath) {
    // A drive holds a path when its folder leads to it, spelled as given or with every symbolic
    // link resolved; the drive with the deepest folder wins, the first listed on a tie.
    const fs::path lexical = fs::absolute(hostPath).lexically_normal();
    const fs::path resolved = Resolved(lexical);
    const Drive* best = nullptr;
    size_t bestDepth = 0;
    fs::path bestRest;
    const auto drives = DriveTable();
    for (const auto& drive : drives) {
        const fs::path target = fs::absolute(drive.target).lexically_normal();
        for (const auto& [path, folder] :
             {std::pair{lexical, target}, std::pair{resolved, Resolved(target)}}) {
            fs::path rest;
            const auto depth = HeldDepth(path, folder, rest);
            if (depth && (best == nullptr || *depth > bestDepth)) {
                best = &drive;
                bestDepth = *depth;
                bestRest = rest;
            }
        }
    }
    if (best == nullptr) {
        return Utf8ToWide(lexical.string());
    }
    std::u16string out{best->letter, u':', u'\\'};
    bool first = true;
    for (const auto& part : bestRest) {
        if (part.empty()) continue;
        if (!first) out.push_back(u'\\');
        out += Utf8ToWide(part.string());
        first = false;
    }
    return out;
}

PathParts SplitPath(std::u16string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    size_t lastSep = std::u16string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) lastSep = i;
    }
    if (lastSep != std::u16string_view::npos) {
        parts.directory = path.substr(0, lastSep + 1);
        path.remove_prefix(lastSep + 1);
    }
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        parts.baseName = path;
    } else {
        parts.baseName = path.substr(0, dot);
        parts.extension = path.substr(dot);
    }
    return parts;
}

std::u16string_view FileNameOf(std::u16string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]) || (i == 2 && path[1] == u':')) return path.substr(i);
    }
    return path;
}

}  // namespace tarvos::platform
