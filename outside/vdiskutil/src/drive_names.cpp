/*
 * Keeps two line-based tables under the machine root: "drives", where each line maps a letter to a
 * folder with a kind and a file system, and "devices", where each line maps a name to a folder.
 * Every change reads the whole table, edits the lines in memory and writes the table back through
 * a ".new" file that is renamed over it. Lines are split into words at white space, which is why
 * folders containing white space are refused before they are stored. Letters and names are
 * compared without regard to ASCII case.
 */
#include "drive_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "disk_error.h"
#include "platform/machine_root.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "unique_fd.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// A missing table reads as no lines.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Each line gets a trailing line feed, and the renamed temporary file means readers never see half
// a table.
void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    const fs::path temporary = file.string() + ".new";
    {
        // Any failure to open the temporary file is reported as access denied.
        UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!out.valid())
            throw DiskError(platform::kErrorAccessDenied, "cannot write " + file.string());
        ::fchmod(out.get(), 0644);
        if (::write(out.get(), text.data(), text.size()) != ssize_t(text.size())) {
            throw DiskError(kErrorGeneralFailure, "cannot write " + file.string());
        }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        throw DiskError(kErrorGeneralFailure, "cannot replace " + file.string());
    }
}

// Gives an empty word for a blank line.
std::string FirstWord(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    return word;
}

// For "F: <folder> fixed ext4" this gives the folder, which is how ReleaseDriveLetter matches a
// line to its folder.
std::string SecondWord(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word >> word;
    return word;
}

// The table's lines store folders as single words.
void CheckFolder(const fs::path& folder) {
    // Empty paths are refused as well as ones holding a space, tab or line end, since a folder is
    // read back as one word.
    const std::string text = folder.string();
    if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r';
        })) {
        throw DiskError(platform::kErrorInvalidName, "the disk folder has spaces: " + text);
    }
}

// Only ASCII letters are folded; every other byte compares exactly.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Strings of different lengths never match; "d:" and "D:" do.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

}  // namespace

// Every disk number other than 0 gets the second name.
std::string DeviceNameOf(int disk) {
    return disk == 0 ? "trvPSDVDisk" : "trvPSDVDiskTemp";
}

char16_t AssignDriveLetter(const fs::path& folder) {
    CheckFolder(folder);
    const fs::path table = platform::MachineRoot() / "drives";
    std::vector<std::string> lines = ReadLines(table);
    // Seeding runs only when the table file does not exist yet, in which case ReadLines gave no
    // lines.
    if (!fs::exists(table)) {
        // The table is made now; it starts with the drives the machine had without it.
        for (const auto& drive : platform::DriveTable()) {
            std::string line{char(drive.letter), ':', ' '};
            line += drive.target.string();
            line += " fixed";
            if (!drive.fileSystem.empty()) line += " " + drive.fileSystem;
            lines.push_back(line);
        }
    }
    // The free letter is chosen against platform::DriveTable(), read again after the seeding.
    const auto drives = platform::DriveTable();
    // Letters are tried in order from D to Y; for example, with D: and E: listed, F: is chosen.
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        const bool taken = std::any_of(drives.begin(), drives.end(), [&](const platform::Drive& d) {
            return d.letter == char16_t(letter);
        });
        if (taken) continue;
        // The new line has the form "F: <folder> fixed ext4", and the table is written only when a
        // letter is found.
        lines.push_back(std::string{letter, ':', ' '} + folder.string() + " fixed ext4");
        WriteLines(table, lines);
        return char16_t(letter);
    }
    // Reached only when every letter from D to Y is listed.
    throw DiskError(platform::kErrorAlreadyExists, "no free drive letter");
}

// A letter of 0 means the disk has no letter, so there is nothing to release.
void ReleaseDriveLetter(char16_t letter, const fs::path& folder) {
    if (letter == 0) return;
    const fs::path table = platform::MachineRoot() / "drives";
    std::vector<std::string> lines = ReadLines(table);
    const std::string name{char(letter), ':'};
    const auto end = std::remove_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // Both the letter and the folder must match, so a letter now mapped to another folder is
        // left alone.
        return SameName(FirstWord(line), name) && fs::path(SecondWord(line)) == folder;
    });
    // An unchanged table is not rewritten.
    if (end == lines.end()) return;
    lines.erase(end, lines.end());
    WriteLines(table, lines);
}

// Any earlier line for the name is dropped first, so each name maps to one folder, the newest.
void SetDeviceName(const std::string& name, const fs::path& folder) {
    CheckFolder(folder);
    const fs::path table = platform::MachineRoot() / "devices";
    std::vector<std::string> lines = ReadLines(table);
    std::erase_if(lines, [&](const std::string& line) { return SameName(FirstWord(line), name); });
    lines.push_back(name + " " + folder.string());
    WriteLines(table, lines);
}

// With no table there is nothing to remove, and no table is created.
void RemoveDeviceName(const std::string& name) {
    const fs::path table = platform::MachineRoot() / "devices";
    if (!fs::exists(table)) return;
    std::vector<std::string> lines = ReadLines(table);
    const auto removed = std::erase_if(
        lines, [&](const std::string& line) { return SameName(FirstWord(line), name); });
    if (removed > 0) WriteLines(table, lines);
}

}  // namespace tarvos::vdisk
