#pragma once
// What a command line selects, and which of those files a run converts.
//
// The command line is -e "<list file>" (encrypt), -d "<list file>" (decrypt) or the path of one
// encrypted file (opened by double-click). Folders of the list are walked recursively. Links are
// never followed: a link the list names is refused, one found in a folder is left alone. System
// items are refused: what produtil::IsSystemItem names (drive roots, the system, program and
// product folders, the host's /proc, /sys, /dev, ...), the suite's own data folder of the account
// (its key store), and anything that is neither a regular file nor a folder (devices, pipes,
// sockets). Staging files a killed run left behind are skipped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::cryptflow {

enum class Mode { kEncrypt, kDecryptList, kDecryptOpened };

struct CommandLine {
    Mode mode = Mode::kEncrypt;
    // The list file, or the opened file.
    std::u16string argument;
};

// Throws FlowError(CRYPTFLOW_STATUS_BAD_COMMAND_LINE).
CommandLine ParseCommandLine(std::u16string_view text);

struct SelectedFile {
    std::u16string path;  // Windows path, as CipherCore takes it
    std::filesystem::path host;
    uint64_t size = 0;
    bool selfDecrypting = false;
};

struct Selection {
    std::vector<SelectedFile> work;
    // Files and items the run leaves alone: refused, already in the wanted form, links.
    std::vector<std::u16string> untouched;
    // Why there is no work (CRYPTFLOW_STATUS_*), 0 when there is.
    int32_t status = 0;
};

// Reads the list (the list file is the started program's: it is deleted once read) or takes the
// opened file, walks and classifies. Throws FlowError(CRYPTFLOW_STATUS_BAD_LIST) for a list that
// cannot be read, FlowError(CRYPTFLOW_STATUS_BAD_COMMAND_LINE) for an opened file that is missing.
Selection Select(const CommandLine& commandLine);

}  // namespace tarvos::cryptflow
