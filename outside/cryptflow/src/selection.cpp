/*
 * Turns the engine's command line into the list of files a run converts. ParseCommandLine picks
 * the mode and its argument. Select either checks the single opened file or reads the list file,
 * and feeds each item to a Walker. The Walker refuses links, system items, the suite's data folder
 * and anything that is neither a file nor a folder. It walks folders in sorted order and sorts
 * each regular file into work or untouched, depending on whether CipherCore reports it as
 * encrypted. Select then sets a status only when no work remains, based on the Walker's counters.
 */
#include "selection.h"

#include <algorithm>
#include <system_error>

#include "ciphercore/ciphercore.h"
#include "cryptflow/cryption_impl.h"
#include "flow_error.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/staged_file.h"
#include "platform/win_path.h"
#include "produtil/parameters.h"
#include "produtil/system_items.h"

namespace tarvos::cryptflow {
namespace {

namespace fs = std::filesystem;

// Only spaces and tabs are trimmed, from both ends.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

// Strips one pair of surrounding quotes after trimming; a lone quote (size 1) stays, and spaces
// inside the quotes are kept.
std::u16string_view Unquoted(std::u16string_view text) {
    text = Trimmed(text);
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// Compares whole path components, so C:/a/b and C:/a itself are below C:/a, but C:/ab is not; an
// empty folder matches nothing.
bool IsBelow(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The suite's own per-account data (the key store among it): converting it would lock the
// account out of its own keys.
fs::path SuiteDataFolder() {
    const platform::Account me = platform::CurrentAccount();
    std::error_code ignored;
    // On error, weakly_canonical with an error_code returns an empty path, which IsBelow treats as
    // containing nothing.
    return fs::weakly_canonical(
        platform::ToHostPath(platform::LocalAppDataFolder(me) + u"\\Qarnco"), ignored);
}

// One Walker per Select call. It appends to the caller's Selection; files_ counts regular files
// considered, and refused_ counts Refuse calls.
class Walker {
public:
    Walker(Mode mode, Selection& selection) : mode_(mode), selection_(selection) {}

    void Add(const std::u16string& path) {
        fs::path host;
        try {
            // A path that cannot be converted is refused instead of failing the whole run.
            host = platform::ToHostPath(path);
        } catch (const std::exception&) {
            Refuse(path);
            return;
        }
        std::error_code error;
        // symlink_status reports a link as a link instead of its target, so links named by the
        // list are refused, never followed.
        const fs::file_status status = fs::symlink_status(host, error);
        if (error || !fs::exists(status)) {
            Refuse(path);
        } else if (fs::is_symlink(status) || IsSystem(host)) {
            Refuse(path);
        } else if (fs::is_directory(status)) {
            Walk(path, host);
        } else if (fs::is_regular_file(status)) {
            Consider(path, host);
        } else {
            Refuse(path);
        }
    }

    size_t files() const { return files_; }
    size_t refused() const { return refused_; }

private:
    // The system list is checked on the path as given; the suite folder is checked on the resolved
    // path, so a '..' route into it is still caught.
    bool IsSystem(const fs::path& host) const {
        std::error_code ignored;
        const fs::path resolved = fs::weakly_canonical(host, ignored);
        return systemItems_.Contains(host) || IsBelow(resolved, suiteData_);
    }

    // Only refusals are counted; files left alone because they are already in the wanted form are
    // not.
    void Refuse(const std::u16string& path) {
        ++refused_;
        selection_.untouched.push_back(path);
    }

    void Walk(const std::u16string& path, const fs::path& folder) {
        std::error_code error;
        // A folder that cannot be opened is refused as a whole.
        fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
        if (error) {
            Refuse(path);
            return;
        }
        std::vector<fs::path> files;
        // increment(error) reports read errors through error instead of throwing, and the loop
        // stops at the first one.
        for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            const fs::directory_entry& entry = *it;
            // Staging names are skipped, and a staging folder is not descended into.
            if (platform::IsStagingName(entry.path())) {
                it.disable_recursion_pending();
                continue;
            }
            const fs::file_status status = entry.symlink_status(error);
            if (error) break;
            // Folders are only recursed into; with directory_options::none, links to folders are
            // listed as entries and not followed.
            if (fs::is_directory(status)) continue;
            files.push_back(entry.path());
        }
        if (error) {
            // A part of the tree could not be read: what was found is still offered, the folder
            // itself is reported as not done.
            Refuse(path);
        }
        // Sorting fixes the conversion order, e.g. docs/deep/er/notes.md, docs/empty.bin,
        // docs/report.txt.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::error_code statusError;
            // Entries are checked again: links and special items found in a folder go to untouched
            // without raising refused_.
            const fs::file_status status = fs::symlink_status(file, statusError);
            const std::u16string windowsPath = platform::ToWindowsPath(file);
            if (fs::is_regular_file(status)) {
                Consider(windowsPath, file);
            } else {
                selection_.untouched.push_back(windowsPath);
            }
        }
    }

    // Counted even when the file is then left untouched, so Select can tell 'already converted'
    // apart from 'nothing found'.
    void Consider(const std::u16string& path, const fs::path& host) {
        ++files_;
        SelectedFile file{path, host};
        std::error_code error;
        file.size = fs::file_size(host, error);
        uint8_t selfDecrypting = 0;
        const bool encrypted = ZUZA_CheckEncryptedFile_TRV(path.c_str(), &selfDecrypting) != 0;
        file.selfDecrypting = selfDecrypting != 0;
        // Encryption wants files that are not yet encrypted; both decrypt modes want encrypted
        // ones.
        const bool wanted = mode_ == Mode::kEncrypt ? !encrypted : encrypted;
        if (wanted) {
            selection_.work.push_back(std::move(file));
        } else {
            selection_.untouched.push_back(path);
        }
    }

    Mode mode_;
    Selection& selection_;
    fs::path suiteData_ = SuiteDataFolder();
    produtil::SystemItems systemItems_;
    size_t files_ = 0;
    size_t refused_ = 0;
};

}  // namespace

// The word after -e or -d must be followed by a space or tab: "-e \"C:\\l.txt\"" gives kEncrypt
// with C:\l.txt, while "-e" alone or "-ex" is taken as an opened file's path.
CommandLine ParseCommandLine(std::u16string_view text) {
    text = Trimmed(text);
    CommandLine parsed;
    const auto option = [&](std::u16string_view name) {
        return text.size() > name.size() && text.substr(0, name.size()) == name &&
               (text[name.size()] == u' ' || text[name.size()] == u'\t');
    };
    if (option(u"-e") || option(u"-d")) {
        // text starts with "-e" or "-d" here, so text[1] is the letter.
        parsed.mode = text[1] == u'e' ? Mode::kEncrypt : Mode::kDecryptList;
        parsed.argument = Unquoted(text.substr(2));
    } else {
        parsed.mode = Mode::kDecryptOpened;
        parsed.argument = Unquoted(text);
    }
    // For example, "-d \"\"" unquotes to empty and throws.
    if (parsed.argument.empty()) Fail(CRYPTFLOW_STATUS_BAD_COMMAND_LINE);
    return parsed;
}

Selection Select(const CommandLine& commandLine) {
    Selection selection;
    Walker walker(commandLine.mode, selection);
    // The opened file must be a regular file, not a link; anything else throws instead of
    // returning a status.
    if (commandLine.mode == Mode::kDecryptOpened) {
        std::error_code error;
        fs::path host;
        try {
            host = platform::ToHostPath(commandLine.argument);
        } catch (const std::exception&) {
            Fail(CRYPTFLOW_STATUS_BAD_COMMAND_LINE);
        }
        if (!fs::is_regular_file(fs::symlink_status(host, error))) {
            Fail(CRYPTFLOW_STATUS_BAD_COMMAND_LINE);
        }
        walker.Add(commandLine.argument);
    } else {
        // Items that are missing are dropped here, the others are checked by the walk.
        CParameters list(false, false, true);
        list.InitCmdLineEx(commandLine.argument);
        // A list with no checked entries throws instead of producing an empty Selection.
        if (list.GetCheckedFileCount() == 0) Fail(CRYPTFLOW_STATUS_BAD_LIST);
        for (size_t i = 0; i < list.GetCheckedFileCount(); ++i)
            walker.Add(list[i]);
    }
    // No files and some refusals give SYSTEM_FILE; no files and no refusals give EMPTY_FOLDER (for
    // example a folder holding only links); files that were all in the wanted form give
    // ALREADY_ENCRYPTED or ALREADY_DECRYPTED.
    if (selection.work.empty()) {
        if (walker.files() == 0) {
            selection.status =
                walker.refused() > 0 ? CRYPTFLOW_STATUS_SYSTEM_FILE : CRYPTFLOW_STATUS_EMPTY_FOLDER;
        } else {
            selection.status = commandLine.mode == Mode::kEncrypt
                                   ? CRYPTFLOW_STATUS_ALREADY_ENCRYPTED
                                   : CRYPTFLOW_STATUS_ALREADY_DECRYPTED;
        }
    }
    return selection;
}

}  // namespace tarvos::cryptflow
