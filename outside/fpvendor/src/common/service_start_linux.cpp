// Starting the bank service detached: nobody's child, so that it outlives its starter, in a new
// session with no terminal (platform::StartDetached).

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank_client.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/win_error.h"

namespace tarvos::fpvendor {

void StartBankService(const std::filesystem::path& productFolder,
                      const std::filesystem::path& logFile) {
    const std::filesystem::path program = productFolder / "PNSVC.exe";
    // The service gets a fixed environment rather than the caller's: a standard PATH and the
    // machine root in TARVOS_ROOT.
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "TARVOS_ROOT=" + platform::MachineRoot().string(),
    };
    // Only sanitizer options are carried over, and only those the caller has set.
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(kept))
            environment.push_back(std::string(kept) + "=" + value);
    }
    try {
        platform::StartDetached(program, {"PNSVC.exe"}, environment, logFile);
    } catch (const platform::SystemError& e) {
        // A missing executable gets its own message naming the path; every other start failure is
        // reported as a fork failure.
        if (e.code() == platform::kErrorFileNotFound) {
            throw std::runtime_error("the bank service is not installed: " + program.string());
        }
        throw std::runtime_error("cannot fork the bank service");
    }
}

}  // namespace tarvos::fpvendor
