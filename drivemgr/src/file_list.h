#pragma once
// The list of a Coffer's files for a resize: one line per folder or file with its copy state and
// the CRC-32 of its source, saved as UTF-16LE text without byte-order mark:
//   state|source|destination|isFolder|crc|\r\n

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::drivemgr {

enum class CopyState : char16_t {
    kListed = u'0',
    kCopied = u'1',
    kDone = u'2',
    kDiffers = u'3',
};

struct FileListEntry {
    CopyState state = CopyState::kListed;
    std::u16string source;
    std::u16string destination;
    bool folder = false;
    int32_t crc = 0;
};

class FileList {
public:
    std::vector<FileListEntry>& Entries() { return entries_; }
    const std::vector<FileListEntry>& Entries() const { return entries_; }

    // Lists the Coffer's volume ("\\.\trvPSDVDisk"), folders before their contents, leaving out
    // the folders named in `skippedFolders`.
    void Build(const std::vector<std::u16string>& skippedFolders);
    // False when the file cannot be written.
    bool Save(const std::filesystem::path& file) const;
    // nullopt when the file cannot be read or a line is malformed.
    static std::optional<FileList> Load(const std::filesystem::path& file);

private:
    std::vector<FileListEntry> entries_;
};

// CRC-32 (IEEE 802.3) of a file's contents; nullopt when it cannot be read.
std::optional<uint32_t> FileCrc32(const std::filesystem::path& file);

}  // namespace tarvos::drivemgr
