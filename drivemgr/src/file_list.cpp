/*
 * Builds, saves and reloads the per-file list used to copy a Coffer's volume, and computes file
 * CRC-32s with zlib. Build walks the volume's host folder into entries, and Save writes them as
 * little-endian UTF-16 lines. Load parses such a file back and rejects the whole file on any
 * malformed line. Between these calls the entries can be read and changed through Entries().
 */
#include "file_list.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "device_paths.h"
#include "platform/text.h"
#include "settings_mirror.h"

namespace tarvos::drivemgr {
namespace {

void Walk(const std::filesystem::path& hostFolder, const std::u16string& inside,
          const std::vector<std::u16string>& skipped, std::vector<FileListEntry>& out) {
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> children;
    for (const auto& child : std::filesystem::directory_iterator(hostFolder, ec))
        children.push_back(child);
    // Children are sorted so the order is repeatable. Each folder is appended and then walked at
    // once, so it comes before its contents. Errors go to ec and are ignored, so an unreadable
    // folder adds nothing. Symbolic links to folders are neither walked nor listed, and other
    // non-regular entries are skipped.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const std::u16string name = platform::Utf8ToWide(child.path().filename().string());
        const std::u16string path = inside + u"\\" + name;
        const bool folder = child.is_directory(ec) && !child.is_symlink(ec);
        if (folder) {
            // Skipped folders are matched case-insensitively against the enumeration root plus the
            // inner path; for example, a top-level child "Docs" is compared as the root plus
            // "\Docs".
            const std::u16string enumerated = std::u16string(kVolumeEnumerationRoot) + path;
            const bool skip = std::any_of(skipped.begin(), skipped.end(), [&](const auto& s) {
                return platform::EqualsIgnoringCase(s, enumerated);
            });
            if (skip) continue;
        } else if (!child.is_regular_file(ec)) {
            continue;
        }
        FileListEntry entry;
        entry.source = kSourceDevice + path;
        entry.destination = kTempDevice + path;
        entry.folder = folder;
        // A file whose contents cannot be read keeps a CRC of 0.
        if (!folder) entry.crc = int32_t(FileCrc32(child.path()).value_or(0));
        out.push_back(std::move(entry));
        if (folder) Walk(child.path(), path, skipped, out);
    }
}

std::u16string Field(std::u16string_view line, size_t& position) {
    // Returns the text from position up to the next bar and moves position past that bar. When no
    // bar is left, position becomes npos and later calls keep it there, so one check after the
    // last field catches a short line. For "1|a|b|0|12|" the fields are 1, a, b, 0 and 12.
    const size_t bar = line.find(u'|', position);
    if (bar == std::u16string_view::npos) {
        position = std::u16string_view::npos;
        return {};
    }
    std::u16string field(line.substr(position, bar - position));
    position = bar + 1;
    return field;
}

}  // namespace

void FileList::Build(const std::vector<std::u16string>& skippedFolders) {
    // The list is cleared first so that rebuilding does not append to an earlier list.
    entries_.clear();
    Walk(DeviceHostPath(kVolumeEnumerationRoot), u"", skippedFolders, entries_);
}

bool FileList::Save(const std::filesystem::path& file) const {
    std::u16string text;
    for (const auto& entry : entries_) {
        text += char16_t(entry.state);
        text += u'|' + entry.source + u'|' + entry.destination + u'|';
        text += entry.folder ? u"1|" : u"0|";
        // Folders are always written with CRC 0; a negative crc is written with its minus sign.
        const std::string crc = std::to_string(entry.folder ? 0 : entry.crc);
        text += std::u16string(crc.begin(), crc.end()) + u"|\r\n";
    }
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Each character is written low byte first, then high byte.
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // If the file could not be opened, the write fails and the flush reports false.
    return bool(out.flush());
}

std::optional<FileList> FileList::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd byte count cannot be UTF-16 and fails the load.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    FileList list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u"\r\n", start);
        // A final line without CRLF is still read, and empty lines are skipped.
        if (end == std::u16string::npos) end = text.size();
        const std::u16string_view line(text.data() + start, end - start);
        start = end + 2;
        if (line.empty()) continue;
        size_t position = 0;
        const std::u16string state = Field(line, position);
        FileListEntry entry;
        entry.source = Field(line, position);
        entry.destination = Field(line, position);
        const std::u16string folder = Field(line, position);
        const std::u16string crc = Field(line, position);
        // Anything after the fifth bar is ignored, and a folder flag other than "1" reads as a
        // file.
        if (position == std::u16string_view::npos || state.size() != 1 || state[0] < u'0' ||
            state[0] > u'3') {
            return std::nullopt;
        }
        entry.state = CopyState(state[0]);
        entry.folder = folder == u"1";
        entry.crc = int32_t(ParseDecimal(crc));
        list.entries_.push_back(std::move(entry));
    }
    return list;
}

std::optional<uint32_t> FileCrc32(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Starts from zlib's initial value and reads in 64 KiB chunks. The last short read stops the
    // loop, but its bytes, counted by gcount, are still added. An empty file gives 0.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
    }
    if (in.bad()) return std::nullopt;
    return uint32_t(crc);
}

}  // namespace tarvos::drivemgr
