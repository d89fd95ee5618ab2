/*
 * Starts programs or opens files and waits for them, and searches the process list for image
 * names. RunAndWait and OpenAndWait turn their ANSI text into host paths and UTF-8 arguments and
 * catch every exception into a failure result. The two process searches, by contrast, let platform
 * errors pass to the caller. kSuitePrograms maps each bit of the flag word given to
 * AreSuiteProgramsRunning to one program image name.
 */
#include "process_helpers.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

namespace fs = std::filesystem;

struct SuiteProgram {
    uint32_t bit;
    std::u16string_view imageName;
};

// Each entry owns a distinct single bit; a flag bit not listed selects nothing.
constexpr auto kSuitePrograms = std::to_array<SuiteProgram>({
    {0x1, u"trvCCPSD.exe"},
    {0x2, u"trvCSP.exe"},
    {0x4, u"trvRF.exe"},
    {0x8, u"TRVscprf.exe"},
    {0x10, u"trvDaemon.exe"},
    {0x20, u"encryption.exe"},
    {0x40, u"decryption.exe"},
    {0x80, u"Brevant.Ampliva.Framework.Supervisor.exe"},
    {0x100, u"trvTBMNGR.exe"},
});

fs::path HostPathOfAnsi(const char* path) {
    return platform::ToHostPath(platform::AnsiToWide(path));
}

bool IsProgram(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A path that cannot be examined, or that names something other than a regular file, is not a
    // program and goes to the shell instead.
    if (ec || !fs::is_regular_file(status)) return false;
    constexpr auto kExecute =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Any one execute bit, for owner, group or others, is enough.
    return (status.permissions() & kExecute) != fs::perms::none;
}

bool IsAddress(std::string_view text) {
    return text.find("://") != std::string_view::npos || text.rfind("mailto:", 0) == 0;
}

}  // namespace

uint32_t RunAndWait(const char* program, const char* arguments) noexcept {
    try {
        if (program == nullptr || *program == 0) return 0;
        // The original hands the argument text to the program as one quoted argument.
        std::vector<std::string> argv;
        // The whole argument text becomes a single argv entry and is never split on spaces.
        if (arguments != nullptr && *arguments != 0) {
            argv.push_back(platform::WideToUtf8(platform::AnsiToWide(arguments)));
        }
        const platform::StartedProcess process =
            platform::StartProcess(HostPathOfAnsi(program), argv);
        // A program that exits with 0 cannot be told apart from a start or wait that failed, since
        // both answer 0.
        return uint32_t(platform::WaitForProcess(process));
    } catch (...) {
        return 0;
    }
}

bool OpenAndWait(const char* file, const char* parameters, bool pumpMessages) noexcept {
    try {
        if (file == nullptr || *file == 0) return false;
        const std::string fileText = platform::WideToUtf8(platform::AnsiToWide(file));
        const std::vector<std::string> argv = platform::SplitParameters(
            parameters == nullptr ? "" : platform::WideToUtf8(platform::AnsiToWide(parameters)));
        platform::StartedProcess process;
        // An address goes straight to the shell; for a path, IsProgram decides between starting it
        // and opening it with its handler.
        if (IsAddress(fileText)) {
            process = platform::ShellOpen(fileText, argv);
        } else {
            const fs::path path = HostPathOfAnsi(file);
            process = IsProgram(path) ? platform::StartProcess(path, argv)
                                      : platform::ShellOpen(path.string(), argv);
        }
        try {
            if (pumpMessages) {
                platform::WaitForProcessPumping(process);
            } else {
                platform::WaitForProcess(process);
            }
        } catch (...) {
            // It was started; a wait that cannot be completed does not undo that.
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool IsImageRunning(std::u16string_view imageName) {
    for (const platform::ProcessEntry& process : platform::ProcessSnapshot()) {
        // Only ASCII letters are folded when comparing.
        if (EqualsIgnoringAsciiCase(process.imageName, imageName)) return true;
    }
    return false;
}

bool AreSuiteProgramsRunning(uint32_t flags) {
    std::u16string names;
    for (const SuiteProgram& program : kSuitePrograms) {
        // Example: flags 0x5 build "trvCCPSD.exe trvRF.exe " before lowering.
        if ((flags & program.bit) != 0) names.append(program.imageName).push_back(u' ');
    }
    names = AsciiLower(names);
    // A substring match, as the suite has always counted: "rf.exe" is in "trvrf.exe ". A process
    // without a name matches nothing.
    for (const platform::ProcessEntry& process : platform::ProcessSnapshot()) {
        // The empty test matters because find of an empty string succeeds at position 0.
        if (!process.imageName.empty() &&
            names.find(AsciiLower(process.imageName)) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvos::hostenv
