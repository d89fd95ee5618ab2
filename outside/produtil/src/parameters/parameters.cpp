/*
 * Reads a list file named by a command-line parameter and keeps the listed paths that pass
 * CParameters' checks. InitCmdLineEx unquotes the parameter, reads and parses the list, may delete
 * it, and then tests each line. operator[] reads the accepted paths afterwards. The constructor's
 * flags decide whether folders and system items are refused and whether the list is deleted.
 */
#include "produtil/parameters.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "parameters/list_file.h"
#include "platform/file.h"
#include "platform/win_path.h"
#include "produtil/system_items.h"

namespace {

namespace fs = std::filesystem;

// A path must fit the callers' 260-character slots with its terminator.
constexpr size_t kMaxPathChars = 259;
// A list of this many bytes holds far more paths than any selection.
constexpr std::uintmax_t kMaxListBytes = 4u << 20;

std::u16string_view Unquoted(std::u16string_view parameter) {
    while (!parameter.empty() && (parameter.front() == u' ' || parameter.front() == u'\t')) {
        parameter.remove_prefix(1);
    }
    while (!parameter.empty() && (parameter.back() == u' ' || parameter.back() == u'\t')) {
        parameter.remove_suffix(1);
    }
    // One pair of enclosing quotes is removed after the blanks, so ' "C:\a b\l.txt" ' gives C:\a
    // b\l.txt.
    if (parameter.size() >= 2 && parameter.front() == u'"' && parameter.back() == u'"') {
        parameter = parameter.substr(1, parameter.size() - 2);
    }
    return parameter;
}

// Accepts a drive path such as C:\x or C:/x, or a host path that starts with /.
bool IsFullPath(std::u16string_view path) {
    const bool drivePath =
        path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/') &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    const bool hostPath = !path.empty() && path.front() == u'/';
    return drivePath || hostPath;
}

std::optional<std::string> ReadList(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxListBytes || ec) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

CParameters::CParameters(bool refuseSystemItems, bool filesOnly, bool consumeListFile)
    : refuseSystemItems_(refuseSystemItems),
      filesOnly_(filesOnly),
      consumeListFile_(consumeListFile) {}

int CParameters::InitCmdLineEx(std::u16string_view parameter) {
    // files_ is emptied on every call, so entries from an earlier list never remain.
    files_.clear();
    const std::u16string_view listPath = Unquoted(parameter);
    if (listPath.empty() || !IsFullPath(listPath)) return 0;
    fs::path listFile;
    try {
        listFile = tarvos::platform::ToHostPath(listPath);
    } catch (const std::exception&) {
        return 0;
    }
    const auto bytes = ReadList(listFile);
    if (!bytes) return 0;
    const auto lines = produtil::ParseListFile(*bytes);
    if (!lines) return 0;
    // Only a file that is a list is taken away: the parameter never names a file to delete.
    if (consumeListFile_) tarvos::platform::DeleteFile(listFile);
    // An empty list has still been deleted above, but it returns 0.
    if (lines->empty()) return 0;

    bool refused = false;
    for (const std::u16string& line : *lines) {
        const bool wellFormed = line.size() <= kMaxPathChars && IsFullPath(line) &&
                                std::none_of(line.begin(), line.end(),
                                             [](char16_t c) { return c < 0x20 || c == 0x7F; });
        fs::path item;
        bool usable = wellFormed;
        if (usable) {
            try {
                item = tarvos::platform::ToHostPath(line);
            } catch (const std::exception&) {
                usable = false;
            }
        }
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing.
        const auto status = usable ? fs::symlink_status(item, ec) : fs::file_status();
        usable = usable && !ec && fs::exists(status);
        // Here the link is followed, so a link to a folder is refused when only files are wanted.
        if (usable && filesOnly_ && fs::is_directory(fs::status(item, ec))) usable = false;
        if (usable && refuseSystemItems_ && produtil::IsSystemItem(item)) usable = false;
        if (usable) {
            files_.push_back(line);
        } else {
            refused = true;
        }
    }
    // Returns 1 only when every line was accepted and there was at least one; on 0, files_ still
    // holds the lines that passed.
    return refused || files_.empty() ? 0 : 1;
}

std::u16string CParameters::operator[](size_t index) const {
    // An index past the end gives an empty string rather than failing.
    return index < files_.size() ? files_[index] : std::u16string();
}
