/*
 * Registers FileCrypt as the desktop's default opener for the suite's encrypted MIME type. It
 * writes a desktop entry whose Exec line starts the given FileCrypt with the file, then edits the
 * account's mimeapps.list so its defaults section names that entry. DefaultApplications and
 * WithDefaultApplications do the text editing line by line and never touch the disk.
 * RegisterDecryptHandler and RemoveDecryptHandler do the file work through ReadText and
 * WriteFileAtomically, and then refresh the desktop database. Removal is keyed on the exact entry
 * text, so only an entry that names the same FileCrypt path is removed.
 */
#include "decrypt_handler.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "file_handlers.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

// Matched against a whole line, so a header with trailing spaces or a different case is not taken
// as the defaults section.
constexpr char kDefaultsSection[] = "[Default Applications]";

fs::path DesktopEntryPath(const DecryptHandlerPlaces& places) {
    return places.dataHome / "applications" / (places.name + ".desktop");
}

fs::path MimeAppsPath(const DecryptHandlerPlaces& places) {
    return places.configHome / "mimeapps.list";
}

std::string DesktopId(const DecryptHandlerPlaces& places) {
    return places.name + ".desktop";
}

// Splits at '\n' only. A final newline adds no empty line, so "a\nb\n" and "a\nb" both give {"a",
// "b"}. A '\r' stays at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Any line beginning with '[' is taken as a section header, which is what ends the defaults
// section in both scans below.
bool OpensSection(const std::string& line) {
    return line.starts_with("[");
}

}  // namespace

// The data folder comes from DefaultHandlerPlaces so both handlers use the same applications
// folder. Only the configuration folder is worked out here.
DecryptHandlerPlaces DefaultDecryptHandlerPlaces() {
    DecryptHandlerPlaces places;
    places.dataHome = DefaultHandlerPlaces().dataHome;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require. An unset or
    // empty HOME falls back to /root.
    if (configHome != nullptr && fs::path(configHome).is_absolute()) {
        places.configHome = configHome;
    } else {
        places.configHome = fs::path(home != nullptr && *home != 0 ? home : "/root") / ".config";
    }
    return places;
}

// RemoveDecryptHandler compares the file on disk with this text byte for byte. Changing any line
// here stops entries written by earlier installs from being recognised. The quoted path needs no
// escaping because RegisterDecryptHandler first checks IsPlainPath, and %f hands FileCrypt one
// file per start.
std::string DecryptDesktopEntry(const fs::path& fileCrypt) {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tarvos file decryption\n"
               "Comment=Asks for the password, decrypts the file and opens it\n"
               "Exec=\"") +
           fileCrypt.string() +
           "\" %f\n"
           "MimeType=" +
           kEncryptedMimeType +
           ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

// The first matching line inside a defaults section wins. A later section header turns matching
// off, and another defaults section turns it on again. Example: with "[Default Applications]" then
// "x/y=a.desktop;", the type "x/y" gives "a.desktop;", while the same line under "[Added
// Associations]" gives "".
std::string DefaultApplications(const std::string& list, const std::string& mimeType) {
    bool inDefaults = false;
    for (const std::string& line : Lines(list)) {
        if (OpensSection(line)) {
            inDefaults = line == kDefaultsSection;
        } else if (inDefaults && line.starts_with(mimeType + "=")) {
            return line.substr(mimeType.size() + 1);
        }
    }
    return {};
}

std::string WithDefaultApplications(const std::string& list, const std::string& mimeType,
                                    const std::string& applications) {
    std::vector<std::string> lines = Lines(list);
    const std::string key = mimeType + "=";
    // Where the MIME type's line is, or where a new one goes: the end of the defaults section.
    std::optional<size_t> section;
    std::optional<size_t> found;
    size_t sectionEnd = lines.size();
    // Only the first defaults section is searched. The loop breaks at the next header and records
    // it as sectionEnd; with no later header, sectionEnd stays lines.size(). Only the first
    // matching key inside the section is recorded.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (OpensSection(lines[i])) {
            if (section) {
                sectionEnd = i;
                break;
            }
            if (lines[i] == kDefaultsSection) section = i;
        } else if (section && !found && lines[i].starts_with(key)) {
            found = i;
        }
    }
    const auto at = [&](size_t i) { return lines.begin() + std::ptrdiff_t(i); };
    // There are four cases: an existing line with nothing to set is erased; an existing line is
    // rewritten in place; no line but a section means a new line is inserted; no section at all
    // means one is appended. Nothing to set and nothing found leaves the lines unchanged.
    if (found && applications.empty()) {
        lines.erase(at(*found));
    } else if (found) {
        lines[*found] = key + applications;
    } else if (!applications.empty() && section) {
        // After the section's last entry, before the blank lines that end it.
        size_t place = sectionEnd;
        // Example: lines "[Default Applications]", "a/b=x;", "", "[Added Associations]" give
        // sectionEnd 3. Index 2 is blank, so place becomes 2 and the new line goes right after
        // "a/b=x;". The loop never moves past the header itself.
        while (place > *section + 1 && lines[place - 1].empty())
            --place;
        lines.insert(at(place), key + applications);
    } else if (!applications.empty()) {
        // A blank line keeps the new section apart from the last line of the existing text. Empty
        // text or text already ending in a blank line gets none.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back(kDefaultsSection);
        lines.push_back(key + applications);
    }
    // Every line is written back with '\n', so the result always ends in a newline. An empty list
    // with nothing to set gives "".
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void RegisterDecryptHandler(const fs::path& fileCrypt, const DecryptHandlerPlaces& places,
                            std::ostream& report) {
    // Without this check a quote or '%' in the path would corrupt the Exec line.
    if (!IsPlainPath(fileCrypt)) {
        report << "  opener   not registered: the path " << fileCrypt.string()
               << " has characters a desktop entry cannot carry\n";
        return;
    }
    try {
        // The default is written only after the entry it names exists. If the mimeapps.list step
        // fails, the desktop entry stays and the failure is reported.
        WriteFileAtomically(DesktopEntryPath(places), DecryptDesktopEntry(fileCrypt));
        // A missing mimeapps.list reads as empty, so a new defaults section is created.
        const std::string list = ReadText(MimeAppsPath(places));
        // The type's whole default list is replaced by this entry alone, so other applications'
        // defaults for it are dropped.
        WriteFileAtomically(MimeAppsPath(places), WithDefaultApplications(list, kEncryptedMimeType,
                                                                          DesktopId(places) + ";"));
        report << "  opener   " << kEncryptedMimeType << " opens with FileCrypt.exe ("
               << DesktopEntryPath(places).string() << ")\n";
    } catch (const fs::filesystem_error& e) {
        report << "  opener   not registered: " << e.what() << "\n";
        return;
    }
    // Reached only when both files were written.
    RefreshCache("update-desktop-database", places.dataHome / "applications");
}

void RemoveDecryptHandler(const fs::path& fileCrypt, const DecryptHandlerPlaces& places,
                          std::ostream& report) {
    std::error_code ec;
    const fs::path desktop = DesktopEntryPath(places);
    // If the entry is missing or was written for another FileCrypt path, nothing is touched,
    // including the mimeapps.list default.
    if (!fs::exists(desktop, ec) || ReadText(desktop) != DecryptDesktopEntry(fileCrypt)) return;
    fs::remove(desktop, ec);
    const std::string list = ReadText(MimeAppsPath(places));
    std::string applications = DefaultApplications(list, kEncryptedMimeType);
    const std::string ours = DesktopId(places) + ";";
    // The match must start the list or follow a ';'. For example,
    // "x.desktop;tarvos-filecrypt.desktop;" matches at 10 after ';', while
    // "my-tarvos-filecrypt.desktop;" is left alone.
    if (const size_t at = applications.find(ours);
        at != std::string::npos && (at == 0 || applications[at - 1] == ';')) {
        applications.erase(at, ours.size());
        try {
            // When our ID was the only one, the remaining list is empty and
            // WithDefaultApplications removes the line.
            WriteFileAtomically(MimeAppsPath(places),
                                WithDefaultApplications(list, kEncryptedMimeType, applications));
        } catch (const fs::filesystem_error& e) {
            report << "  kept     the default in " << MimeAppsPath(places).string() << ": "
                   << e.what() << "\n";
        }
    }
    // Reported even when the mimeapps.list write failed, because the desktop entry itself is gone
    // by this point.
    report << "  removed  opener " << desktop.string() << "\n";
    RefreshCache("update-desktop-database", places.dataHome / "applications");
}

}  // namespace tarvos::setup
