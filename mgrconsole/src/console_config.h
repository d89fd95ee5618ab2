#pragma once
// The console's configuration: its groups of entries and its start-up checks, read from
// "QarnMgtConsoleConfig.xml" in the product's configuration folder (key=text lines):
//
//   I<g>Name                      language key of group g's title (1..5; the list ends at the first
//                                 group without a title)
//   SI<g><e>ID / Name / Module / Proc
//                                 entry e (1..5) of group g: its number (10 * g + e, else it never
//                                 runs), the language key of its title (empty hides it), a program
//                                 ("Name.exe [parameters]") or a library file name, and for a
//                                 library the export to call
//   P<n>Name / Module / Proc      start-up checks, in order up to the first without a name: a
//                                 library and an export taking no argument (0 ends the console)
//
// Groups past the fifth are not read: the window has five group slots.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::mgrconsole {

inline constexpr int kGroupSlots = 5;
inline constexpr int kEntrySlots = 5;
inline constexpr char16_t kConfigFileName[] = u"QarnMgtConsoleConfig.xml";

struct ConsoleEntry {
    int id = 0;
    std::u16string name;
    std::u16string module;
    std::string proc;  // ANSI

    // The number the entry must carry to run.
    static int ExpectedId(int group, int entry) { return 10 * group + entry; }
    bool IsProgram() const { return module.find(u".exe") != std::u16string::npos; }
};

struct ConsoleGroup {
    std::u16string name;
    std::array<ConsoleEntry, kEntrySlots> entries;
};

struct StartupCheck {
    std::u16string name;
    std::u16string module;
    std::string proc;
};

struct ConsoleConfig {
    std::array<ConsoleGroup, kGroupSlots> groups;
    std::vector<StartupCheck> checks;
};

// Reads the configuration from a file (Windows path); nullopt when it cannot be read.
std::optional<ConsoleConfig> ReadConsoleConfig(std::u16string_view path);

// The configuration file of the installed product; empty when it is missing.
std::u16string ConsoleConfigPath();

// The icon image index of a group by its title key.
int GroupKind(std::u16string_view groupName);

// A program entry's Module split after ".exe": the program and the parameters that follow the
// separating character.
struct ProgramCommand {
    std::u16string program;
    std::u16string parameters;
};
ProgramCommand SplitProgramModule(std::u16string_view module);

// The command-line mode's text: a library file name up to the first space and the export after it.
struct LibraryCall {
    std::u16string library;
    std::string proc;
};
LibraryCall SplitCommandLine(std::u16string_view commandLine);

}  // namespace tarvos::mgrconsole
