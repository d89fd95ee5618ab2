#include "product_copy.h"

#include <sys/stat.h>

#include "platform/win_error.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

// Everyone reads the product; the executable bits follow the source.
fs::perms InstalledPerms(fs::perms source) {
    constexpr fs::perms kExec =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const fs::perms base = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    return (source & fs::perms::owner_exec) != fs::perms::none ? base | kExec : base;
}

// Writes the new copy beside the old one and renames it into place.
void ReplaceFile(const fs::path& from, const fs::path& to) {
    const fs::path staged = to.parent_path() / ("." + to.filename().string() + ".setup-new");
    fs::copy_file(from, staged, fs::copy_options::overwrite_existing);
    fs::permissions(staged, InstalledPerms(fs::status(from).permissions()));
    fs::rename(staged, to);
}

}  // namespace

size_t CopyProductFiles(const fs::path& source, const fs::path& destination) {
    const fs::path from = fs::canonical(source);
    if (!fs::is_directory(from)) {
        throw platform::SystemError(platform::kErrorPathNotFound,
                                    "the product folder " + source.string() + " is not a folder");
    }
    fs::create_directories(destination);
    const fs::path to = fs::canonical(destination);
    if (from == to) return 0;

    size_t copied = 0;
    for (auto it = fs::recursive_directory_iterator(from); it != fs::end(it); ++it) {
        const fs::path& path = it->path();
        // Installing from a folder that holds the machine root must not copy the product into
        // itself.
        if (it->is_directory() && fs::equivalent(path, to)) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / path.lexically_relative(from);
        if (it->is_directory()) {
            fs::create_directories(target);
            fs::permissions(target, fs::perms(0755));
        } else if (it->is_regular_file()) {
            ReplaceFile(path, target);
            ++copied;
        }
    }
    return copied;
}

}  // namespace tarvos::setup
