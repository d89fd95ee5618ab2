// tarvos: encrypts files with a password and opens them again. See "tarvos --help".

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console_output.h"
#include "exit_codes.h"
#include "interrupt.h"

int main(int argc, char** argv) {
    using namespace tarvos::cli;
    // Runs before anything else so that every later write to descriptor 1, including CipherCore's
    // own lines, goes to /dev/null instead of the results.
    ReserveStdoutForResults();
    InstallInterruptHandler();
    try {
        // argv[0] is skipped when present; with an argc of 0 the list is empty.
        const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const Invocation invocation = ParseCommandLine(arguments);
        return RunCommand(invocation);
    } catch (const UsageError& e) {
        PrintMessage(e.what());
        PrintMessage("run 'tarvos --help' for usage");
        return kExitUsage;
    } catch (const Cancelled&) {
        PrintMessage("cancelled");
        return kExitCancelled;
    } catch (const std::bad_alloc&) {
        PrintMessage("not enough memory");
        return kExitFailure;
    } catch (const std::exception& e) {
        PrintMessage(e.what());
        return kExitFailure;
    }
}
