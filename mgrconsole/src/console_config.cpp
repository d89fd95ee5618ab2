/*
 * Turns the key=text lines of the console's configuration file, read through CMuiImpl as UTF-16,
 * into a ConsoleConfig, and splits module and command-line strings into their parts.
 * ReadConsoleConfig builds every key name from slot numbers, so the file's keys must follow the I,
 * SI and P patterns exactly.
 */
#include "console_config.h"

#include "platform/text.h"
#include "produtil/mui_impl.h"
#include "produtil/product_utility.h"

namespace tarvos::mgrconsole {
namespace {

std::u16string Key(const std::string& key) {
    return platform::Utf8ToWide(key);
}

std::u16string Text(const CMuiImpl& file, const std::string& key) {
    const char16_t* text = file.GetLangStrByKey(Key(key));
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Export names are ANSI text.
std::string AnsiText(const CMuiImpl& file, const std::string& key) {
    return platform::WideToAnsi(Text(file, key));
}

int Number(const std::u16string& text) {
    int value = 0;
    for (const char16_t c : text) {
        // Any non-digit, sign or space makes the whole number 0, and so does empty text. The check
        // runs before each multiplication, so the largest accepted value is 100000 * 10 + 9 and
        // the int never overflows. An ID of 0 never matches an expected ID, which starts at 11.
        if (c < u'0' || c > u'9' || value > 100000) return 0;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

std::optional<ConsoleConfig> ReadConsoleConfig(std::u16string_view path) {
    CMuiImpl file;
    if (path.empty() || !file.ResetLangFile(path)) return std::nullopt;
    ConsoleConfig config;
    for (int g = 1; g <= kGroupSlots; ++g) {
        const std::string group = std::to_string(g);
        ConsoleGroup& slot = config.groups[g - 1];
        slot.name = Text(file, "I" + group + "Name");
        // Groups after the first untitled one keep their default empty name, and later code treats
        // them as unused.
        if (slot.name.empty()) break;
        for (int e = 1; e <= kEntrySlots; ++e) {
            // Group 2, entry 3 reads keys such as "SI23ID" and "SI23Proc". All five slots are read
            // even when a title is empty.
            const std::string prefix = "SI" + group + std::to_string(e);
            ConsoleEntry& entry = slot.entries[e - 1];
            entry.id = Number(Text(file, prefix + "ID"));
            entry.name = Text(file, prefix + "Name");
            entry.module = Text(file, prefix + "Module");
            entry.proc = AnsiText(file, prefix + "Proc");
        }
    }
    for (int n = 1;; ++n) {
        const std::string prefix = "P" + std::to_string(n);
        StartupCheck check{Text(file, prefix + "Name"), Text(file, prefix + "Module"),
                           AnsiText(file, prefix + "Proc")};
        if (check.name.empty()) break;
        config.checks.push_back(std::move(check));
    }
    return config;
}

std::u16string ConsoleConfigPath() {
    return ProductUtility::GetPath(ProductUtility::kConfigFolder, kConfigFileName);
}

int GroupKind(std::u16string_view groupName) {
    if (groupName == u"Console_FingerConvenience") return 0;
    if (groupName == u"Console_Data_Protection") return 1;
    if (groupName == u"Console_Information") return 2;
    if (groupName == u"Advance_Setting") return 3;
    if (groupName == u"Online_Acc_Management") return 4;
    // Any other title key gets the same icon as Advance_Setting.
    return 3;
}

ProgramCommand SplitProgramModule(std::u16string_view module) {
    const size_t exe = module.find(u".exe");
    if (exe == std::u16string_view::npos) return {std::u16string(module), {}};
    // The program keeps ".exe": for "Tool.exe -x", exe is 4, end is 8 and the parameters start at
    // 9, giving "-x". The search is case-sensitive.
    const size_t end = exe + 4;
    ProgramCommand command{std::u16string(module.substr(0, end)), {}};
    // The character after ".exe" separates the parameters.
    if (module.size() > end + 1) command.parameters = std::u16string(module.substr(end + 1));
    return command;
}

LibraryCall SplitCommandLine(std::u16string_view commandLine) {
    const size_t space = commandLine.find(u' ');
    if (space == std::u16string_view::npos) return {std::u16string(commandLine), {}};
    // Everything after the first space, further spaces included, becomes the export. Without a
    // space the export is empty.
    return {std::u16string(commandLine.substr(0, space)),
            platform::WideToAnsi(commandLine.substr(space + 1))};
}

}  // namespace tarvos::mgrconsole
