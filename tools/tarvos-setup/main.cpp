// tarvos-setup: installs Tarvos into the machine root, or removes it. See "tarvos-setup --help".

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "setup_actions.h"
#include "setup_command_line.h"

namespace {

// These match the exit status in the usage text: 0 done, 1 failed, 2 command line not understood.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::filesystem::path OwnFolder() {
    // This is the default product source: the folder of the running executable, found by resolving
    // /proc/self/exe.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvos::setup;
    SetupRequest request;
    try {
        // argv[0] is skipped when present. With argc 0 the vector is empty, so parsing throws "no
        // command given" and the exit status is 2.
        request = ParseSetupCommandLine(
            std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "tarvos-setup: " << e.what() << "\n" << kSetupUsage;
        return kExitUsage;
    }
    // Help is answered before the root check, so any account can read the usage.
    if (request.action == Action::kHelp) {
        std::cout << kSetupUsage;
        return kExitSuccess;
    }
    // The effective uid is checked, not the real one; install and uninstall both need 0.
    if (::geteuid() != 0) {
        std::cerr << "tarvos-setup: "
                  << (request.action == Action::kInstall ? "install" : "uninstall")
                  << " must run as root\n";
        return kExitFailure;
    }
    try {
        if (request.action == Action::kInstall) {
            Install(request.productSource.value_or(OwnFolder()));
        } else {
            Uninstall(request.purge);
        }
        return kExitSuccess;
    } catch (const std::bad_alloc&) {
        std::cerr << "tarvos-setup: not enough memory\n";
    } catch (const std::exception& e) {
        std::cerr << "tarvos-setup: " << e.what() << "\n";
    }
    // This is reached only after an exception. The hint relies on both actions being able to run
    // again over their own partial result.
    std::cerr << "tarvos-setup: " << (request.action == Action::kInstall ? "install" : "uninstall")
              << " did not finish; running it again picks up where it stopped\n";
    return kExitFailure;
}
