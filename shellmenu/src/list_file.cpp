/*
 * Writes the selection's paths, one per line, into a file with the given name in the RZT folder of
 * the account's temporary folder, and returns the file's Windows path.
 */
#include "list_file.h"

#include <filesystem>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/staged_file.h"
#include "platform/win_path.h"

namespace tarvos::shellmenu {
namespace {

constexpr size_t kTempFolderLimit = 512;

}  // namespace

std::optional<std::u16string> WriteListFile(std::u16string_view fileName,
                                            const std::vector<std::u16string>& paths) {
    try {
        const std::u16string temp = platform::TempFolder(platform::CurrentAccount());
        // A temporary folder longer than 512 characters gets no list file.
        if (temp.size() > kTempFolderLimit) return std::nullopt;
        const std::u16string folder = temp + u"\\RZT";
        // Does nothing if the folder already exists.
        std::filesystem::create_directories(platform::ToHostPath(folder));
        const std::u16string listPath = folder + u"\\" + std::u16string(fileName);
        // Made anew: the program started last time owns the old one, if it is still there.
        platform::WriteUtf16LineFile(platform::ToHostPath(listPath), paths);
        return listPath;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarvos::shellmenu
