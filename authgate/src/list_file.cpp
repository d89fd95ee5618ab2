/*
 * Reads and writes the file lists handed to the dialog. ReadListFile turns each pair of bytes into
 * a little-endian character and collects lines up to each line feed, then deletes the file.
 * WriteDecryptList encodes one path the same way into a freshly created file in the account's
 * temporary folder.
 */
#include "list_file.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/known_folders.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::authgate {
namespace {

// A path that cannot be converted leaves the list empty, and the file is then neither read nor
// deleted.
std::optional<std::filesystem::path> HostPathOf(std::u16string_view windowsPath) {
    try {
        return platform::ToHostPath(windowsPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::u16string> ReadListFile(std::u16string_view windowsPath) {
    std::vector<std::u16string> lines;
    const std::optional<std::filesystem::path> host = HostPathOf(windowsPath);
    if (!host) return lines;
    platform::File file;
    try {
        file = platform::File::OpenOwn(*host, platform::kOwnRead);
    } catch (const platform::SystemError&) {
        return lines;
    }
    try {
        std::u16string line;
        std::array<unsigned char, 2> unit{};
        // The loop stops once fewer than two bytes come back, so an odd final byte is dropped. For
        // example, the bytes 0x41 0x00 0x0A 0x00 give one line, "A".
        while (file.Read(std::as_writable_bytes(std::span(unit))) == unit.size()) {
            const auto c = char16_t(unit[0] | (unit[1] << 8));
            // Only the line feed splits lines, so a carriage return before it stays in the line.
            if (c == u'\n') {
                lines.push_back(std::move(line));
                line.clear();
                continue;
            }
            line.push_back(c);
            // A line reaching 260 characters stops the whole read, and that line is not added.
            if (line.size() >= kListLineLimit) break;
        }
    } catch (const platform::SystemError&) {
        // A read that fails ends the list; what came before it stands.
    }
    // The file is closed before removal and removed even when nothing was read; a failed removal
    // is ignored.
    file.Close();
    std::error_code ignored;
    std::filesystem::remove(*host, ignored);
    return lines;
}

std::optional<std::u16string> WriteDecryptList(std::u16string_view path) {
    try {
        const std::u16string folder = platform::TempFolder(platform::CurrentAccount()) + u"\\RZT";
        const std::u16string listPath = folder + u"\\File_Decrypt_List.txt";
        const std::filesystem::path hostFolder = platform::ToHostPath(folder);
        std::filesystem::create_directories(hostFolder);
        const std::filesystem::path host = platform::ToHostPath(listPath);
        std::error_code ignored;
        // An earlier list is removed first so that create-new can succeed. The new file is
        // owner-only (0600).
        std::filesystem::remove(host, ignored);
        platform::File file =
            platform::File::OpenOwn(host, platform::kOwnWrite | platform::kOwnCreateNew, 0600);
        std::u16string text(path);
        text.push_back(u'\n');
        std::string bytes;
        bytes.reserve(text.size() * 2);
        // Each character becomes two bytes, low byte first, as ReadListFile expects.
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        file.Write(std::as_bytes(std::span(bytes)));
        return listPath;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarvos::authgate
