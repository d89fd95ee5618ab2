/*
 * Finds the folder that holds the machine's state and reads key=value settings from its
 * machine.conf. The root is, in this order: a path pinned for the process, the TARVOS_ROOT
 * variable made absolute, or /var/lib/tarvos.
 */
#include "platform/machine_root.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tarvos::platform {
namespace {

constexpr const char* kInstalledRoot = "/var/lib/tarvos";

// Function-local statics are made on first use, so they are ready whatever the order of static
// initialisation.
std::mutex& RootMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& PinnedRoot() {
    static std::filesystem::path root;
    return root;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path MachineRoot() {
    {
        // Only the pinned root is read under the lock; the environment is read after it is
        // released.
        std::lock_guard lock(RootMutex());
        if (!PinnedRoot().empty()) {
            return PinnedRoot();
        }
    }
    if (const char* env = std::getenv("TARVOS_ROOT"); env != nullptr && *env != '\0') {
        // A relative value is resolved against the current directory on every call, so changing
        // directory changes the result.
        return std::filesystem::absolute(env);
    }
    return kInstalledRoot;
}

void SetMachineRootForProcess(const std::filesystem::path& root) {
    std::lock_guard lock(RootMutex());
    // An empty path unpins the root, and the environment or the installed default applies again.
    PinnedRoot() = root.empty() ? root : std::filesystem::absolute(root);
}

std::optional<std::string> MachineSetting(const std::string& name) {
    // A missing file yields no lines and so nullopt. Lines that are blank, start with '#' or have
    // no '=' are skipped, and the first key that matches wins: " opener = xdg-open " gives
    // "xdg-open".
    std::ifstream in(MachineRoot() / "machine.conf");
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == name) {
            return Trim(line.substr(eq + 1));
        }
    }
    return std::nullopt;
}

}  // namespace tarvos::platform
