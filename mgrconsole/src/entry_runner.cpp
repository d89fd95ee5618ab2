/*
 * Carries out a console entry, a start-up check or the command-line call. RunEntry dispatches on
 * whether the module names a ".exe" program. StartProgram resolves and starts the program and
 * hands the ticket to the new process. CallLibrary loads a library from host.ownFolder and calls
 * its export with the window handle. Library and program names must pass IsPlainFileName before
 * use.
 */
#include "entry_runner.h"

#include "logutil/logger_manager.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "produtil/product_utility.h"

namespace tarvos::mgrconsole {
namespace {

using EntryExport = intptr_t (*)(intptr_t);
using CheckExport = int (*)();

// A library the console loads from its own folder is named by its file name alone, so that the
// configuration cannot reach out of the product.
bool IsPlainFileName(std::u16string_view name) {
    // Rejects empty names, "." and "..", and any name with a forward or back slash, so "..\x.dll"
    // or "sub/x.dll" is never loaded.
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == std::u16string_view::npos;
}

platform::Module LoadOwnLibrary(const RunnerHost& host, std::u16string_view name) {
    if (!IsPlainFileName(name)) return {};
    return platform::Module::Load(host.ownFolder / platform::WideToUtf8(name));
}

void Log(const RunnerHost& host, std::string_view text) {
    if (host.log != nullptr) host.log->Info(text);
}

void StartProgram(const RunnerHost& host, const ConsoleEntry& item) {
    const ProgramCommand command = SplitProgramModule(item.module);
    const std::u16string program = ResolveProgram(command.program);
    if (program.empty()) {
        Log(host, "ConsoleUtility Execute program missing, opening the tutorial");
        ProductUtility::OpenFlash();
        return;
    }
    const platform::StartedProcess started =
        platform::ShellExecuteProgram(program, command.parameters);
    // The ticket goes to the started process under the bare program name from Module, not the
    // resolved path. A pid of 0 or less skips it, and a refusal is only logged.
    if (host.ticket != nullptr && started.pid > 0 &&
        !host.ticket->ApplyToProcess(uint32_t(started.pid), command.program)) {
        Log(host, "ConsoleUtility Execute ticket not handed on");
    }
}

void CallLibrary(const RunnerHost& host, const ConsoleEntry& item, intptr_t window) {
    const platform::Module library = LoadOwnLibrary(host, item.module);
    const auto function =
        library ? library.EntryAs<intptr_t(intptr_t)>(item.proc.c_str()) : nullptr;
    // A library that does not load or lacks the export shows the install error and nothing is
    // called.
    if (function == nullptr) {
        if (host.installError) host.installError();
        return;
    }
    // The ticket is applied to the console's own process under the export name before the call. A
    // refusal is logged, and the call still goes ahead.
    if (host.ticket != nullptr && !host.ticket->ApplyToProcess(platform::CurrentProcessId(),
                                                               platform::AnsiToWide(item.proc))) {
        Log(host, "ConsoleUtility Execute ticket not applied");
    }
    function(window);
}

}  // namespace

std::u16string ResolveProgram(std::u16string_view program) {
    if (!IsPlainFileName(program)) return {};
    // The product folder is searched before the helper programs' folder.
    std::u16string path = ProductUtility::GetPath(ProductUtility::kProductFolder, program);
    if (path.empty()) path = ProductUtility::GetPath(ProductUtility::kHelperProgramFolder, program);
    return path;
}

void RunEntry(const RunnerHost& host, const ConsoleEntry& item, int group, int entry,
              intptr_t window) {
    // Group 2, entry 3 runs only with ID 23. A mismatched or unreadable ID, which reads as 0,
    // stops the entry silently.
    if (item.id != ConsoleEntry::ExpectedId(group, entry) || item.name.empty()) return;
    Log(host, "ConsoleUtility Execute Start");
    try {
        if (item.IsProgram()) {
            StartProgram(host, item);
        } else {
            CallLibrary(host, item, window);
        }
    } catch (const std::exception& error) {
        Log(host, std::string("ConsoleUtility Execute failed: ") + error.what());
    } catch (...) {
        Log(host, "ConsoleUtility Execute failed");
    }
}

bool PassStartupChecks(const RunnerHost& host, const std::vector<StartupCheck>& checks) {
    for (const StartupCheck& check : checks) {
        const platform::Module library =
            IsPlainFileName(check.module)
                ? platform::Module::Load(host.ownFolder / platform::WideToUtf8(check.module))
                : platform::Module();
        // A check that cannot be loaded, or whose export is missing, counts as passed. An empty
        // list passes too.
        if (!library) continue;
        const auto function = library.EntryAs<int()>(check.proc.c_str());
        if (function == nullptr) continue;
        if (function() == 0) {
            Log(host, "start-up check ended the console");
            return false;
        }
    }
    return true;
}

bool RunCommandLine(const RunnerHost& host, std::u16string_view commandLine) {
    const LibraryCall call = SplitCommandLine(commandLine);
    const platform::Module library = LoadOwnLibrary(host, call.library);
    // An empty export, as from a command line without a space, fails before any lookup.
    const auto function = library && !call.proc.empty()
                              ? library.EntryAs<intptr_t(intptr_t)>(call.proc.c_str())
                              : nullptr;
    if (function == nullptr) {
        if (host.installError) host.installError();
        return false;
    }
    // The export gets 0 where an entry would get the window handle, and its answer is not looked
    // at.
    function(0);
    return true;
}

}  // namespace tarvos::mgrconsole
