/*
 * Maps ProductUtility's path types to folders and resolves file names within them. The product
 * folder comes from the installer's sSystemDir only when IsTrustworthyProductFolder accepts it;
 * otherwise it is the default below Program Files. The data and log folders are made on demand for
 * the current account. GetPath joins a folder with a checked plain relative name and returns the
 * result only when it exists.
 */
#include <algorithm>

#include "language/language.h"
#include "paths/account_folders.h"
#include "paths/product_folders.h"
#include "platform/accounts.h"
#include "platform/folder_trust.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "settings/suite_settings.h"

namespace produtil {
namespace {

namespace fs = std::filesystem;

std::u16string WithBackslash(std::u16string folder) {
    // An empty string becomes a lone backslash, and a trailing slash of either kind is kept.
    if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    return folder;
}

// Makes the account folders, then returns their Windows form; for example, "Logs" gives
// "<LocalAppData>\Qarnco\Tarvos\Logs\". Any failure gives nullopt.
std::optional<std::u16string> AccountFolder(std::u16string_view below) {
    try {
        const auto account = tarvos::platform::CurrentAccount();
        EnsureAccountFolder(account, below);
        std::u16string folder = ProductDataFolder(account);
        if (!below.empty()) folder = WithBackslash(folder + std::u16string(below));
        return folder;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::u16string LanguageFileName(std::u16string_view name) {
    std::u16string file(name);
    // Only a name without a dot gets the extension: "German" becomes German.lng, while
    // "German.txt" stays as it is.
    if (file.find(u'.') == std::u16string::npos) file += u".lng";
    return file;
}

}  // namespace

// The installer's sSystemDir names the product folder. Programs load libraries, layouts and
// languages and start programs from it, so only root's value counts (every account may write the
// suite's machine key), and a folder that another account could fill or put in its place is not
// taken: it and every folder above it must be kept from other accounts.
bool IsTrustworthyProductFolder(std::u16string_view folder) {
    // A path that cannot be converted counts as untrustworthy.
    try {
        return tarvos::platform::IsFolderKeptFromOthers(tarvos::platform::ToHostPath(folder));
    } catch (const std::exception&) {
        return false;
    }
}

std::u16string ProductFolder() {
    if (auto configured = RootMachineString(u"sSystemDir");
        configured && !configured->empty() && IsTrustworthyProductFolder(*configured)) {
        return WithBackslash(*configured);
    }
    return tarvos::platform::ProgramFilesFolder() + u"\\Qarnco\\Tarvos\\";
}

std::optional<std::u16string> FolderOfType(int type) {
    switch (type) {
        case ProductUtility::kProductFolder:
            return ProductFolder();
        case ProductUtility::kConfigFolder:
            return ProductFolder() + u"Config\\";
        case ProductUtility::kHelperProgramFolder:
            return ProductFolder() + u"x86\\";
        case ProductUtility::kLayoutFolder:
            return ProductFolder() + u"Layout\\";
        case ProductUtility::kLanguageFolder:
            return ProductFolder() + u"Language\\";
        case ProductUtility::kImageFolder:
            return ProductFolder() + u"Layout\\Images\\";
        case ProductUtility::kDataFolder:
            // The data and log folders are made or checked on every call, so these two cases can
            // fail.
            return AccountFolder({});
        case ProductUtility::kLogFolder:
            return AccountFolder(u"Logs");
        case ProductUtility::kDriveSetupFolder:
            return tarvos::platform::CommonAppDataFolder() + u"\\Qarnco\\Tarvos\\Coffer\\";
        default:
            return std::nullopt;
    }
}

bool PathExists(std::u16string_view windowsPath) {
    try {
        std::error_code ec;
        return fs::exists(tarvos::platform::ToHostPath(windowsPath), ec);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsPlainRelativeName(std::u16string_view name) {
    if (name.empty() || name.front() == u'\\' || name.front() == u'/') return false;
    if (name.find(u':') != std::u16string_view::npos) return false;
    size_t start = 0;
    // The <= lets a trailing separator produce a final empty step, so "a\" and "a//b" fail, as do
    // "..\x" and ".".
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = name.size();
        const auto step = name.substr(start, end - start);
        if (step.empty() || step == u"." || step == u"..") return false;
        start = end + 1;
    }
    // A control character anywhere refuses the name.
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

}  // namespace produtil

std::u16string ProductUtility::GetPath(int type) {
    // Without a file name, the language folder resolves to the user's language file.
    // GetUserDefaultLang never returns an empty name, so this does not loop back through the
    // empty-name case.
    if (type == kLanguageFolder) return GetPath(type, GetUserDefaultLang());
    return produtil::FolderOfType(type).value_or(std::u16string());
}

std::u16string ProductUtility::GetPath(int type, std::u16string_view fileName) {
    if (fileName.empty()) return GetPath(type);
    const auto folder = produtil::FolderOfType(type);
    if (!folder) return {};
    const std::u16string name =
        type == kLanguageFolder ? produtil::LanguageFileName(fileName) : std::u16string(fileName);
    if (!produtil::IsPlainRelativeName(name)) return {};
    std::u16string path = *folder + name;
    // A name that matches nothing on disk gives an empty string, just as a refused name or an
    // unknown type does.
    return produtil::PathExists(path) ? path : std::u16string();
}
