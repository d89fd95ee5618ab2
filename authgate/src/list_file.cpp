#include "list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/unique_fd.h"
#include "platform/win_path.h"

namespace tarvos::authgate {
namespace {

using Descriptor = platform::UniqueFd;

std::optional<std::filesystem::path> HostPathOf(std::u16string_view windowsPath) {
    try {
        return platform::ToHostPath(windowsPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

}  // namespace

std::vector<std::u16string> ReadListFile(std::u16string_view windowsPath) {
    std::vector<std::u16string> lines;
    const std::optional<std::filesystem::path> host = HostPathOf(windowsPath);
    if (!host) return lines;
    {
        const Descriptor file(::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (file.get() < 0) return lines;
        std::u16string line;
        std::array<unsigned char, 2> unit{};
        while (::read(file.get(), unit.data(), unit.size()) == ssize_t(unit.size())) {
            const auto c = char16_t(unit[0] | (unit[1] << 8));
            if (c == u'\n') {
                lines.push_back(std::move(line));
                line.clear();
                continue;
            }
            line.push_back(c);
            if (line.size() >= kListLineLimit) break;
        }
    }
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
        std::filesystem::remove(host, ignored);
        const Descriptor file(
            ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0) return std::nullopt;
        std::u16string text(path);
        text.push_back(u'\n');
        std::string bytes;
        bytes.reserve(text.size() * 2);
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        if (!WriteAll(file.get(), bytes.data(), bytes.size())) return std::nullopt;
        return listPath;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarvos::authgate
