// tarvos-sensor: the machine's simulated devices, for demos and tests.
//
//   tarvos-sensor plug 'USB\VID_147E&PID_1002\0001' --fingerprint
//   tarvos-sensor list
//
// Exit status: 0 done, 1 the change was refused (no such device, no access), 2 a bad command line.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "tools/tool_main.h"

namespace {

namespace p = tarvos::platform;

using tarvos::tools::kExitSuccess;
using tarvos::tools::UsageError;

constexpr const char* kUsage = R"(usage: tarvos-sensor [--root DIR] COMMAND ...

commands:
  plug ID [--fingerprint]   plug in the USB device with instance id ID (a fingerprint sensor with
                            --fingerprint); running services that listen for devices are told
  remove ID                 remove it again
  list                      the present devices, fingerprint units marked with their unit id

ID is a device instance id such as 'USB\VID_147E&PID_1002\0001' (quote it for the shell).

options:
  --root DIR    the machine root (default: $TARVOS_ROOT, else /var/lib/tarvos)
  -h, --help    this text

exit status: 0 done, 1 the change was refused, 2 a bad command line
)";

// Prints one line for each present USB device instance id. A tab and the unit id are appended for
// each fingerprint unit whose device id matches, ignoring case.
int List() {
    // Fetched once, so every device is compared against the same list.
    const auto units = p::FingerprintUnits();
    for (const auto& id : p::PresentUsbDeviceInstanceIds()) {
        std::string line = p::WideToUtf8(id);
        for (const auto& unit : units) {
            if (p::EqualsIgnoringCase(unit.deviceInstanceId, id)) {
                line += "\tfingerprint unit " + std::to_string(unit.unitId);
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return kExitSuccess;
}

int Run(std::vector<std::string> args) {
    // "--fingerprint" is also handed to TakeLeadingOptions; plug still accepts it only as the word
    // after ID.
    if (!tarvos::tools::TakeLeadingOptions(args, kUsage, "--fingerprint")) return kExitSuccess;
    if (args.empty()) throw UsageError{"a command is needed"};
    if (args[0] == "list" && args.size() == 1) return List();
    // plug takes exactly ID, or ID followed by --fingerprint, and the three-word form is what
    // marks the device as a fingerprint sensor.
    if (args[0] == "plug" &&
        (args.size() == 2 || (args.size() == 3 && args[2] == "--fingerprint"))) {
        // PlugDevice and RemoveDevice return how many services were told, and that count is
        // printed.
        const int told = p::PlugDevice(p::Utf8ToWide(args[1]), args.size() == 3);
        std::printf("plugged in %s; %d service(s) told\n", args[1].c_str(), told);
        return kExitSuccess;
    }
    if (args[0] == "remove" && args.size() == 2) {
        const int told = p::RemoveDevice(p::Utf8ToWide(args[1]));
        std::printf("removed %s; %d service(s) told\n", args[1].c_str(), told);
        return kExitSuccess;
    }
    throw UsageError{"unknown command or wrong arguments: " + args[0]};
}

}  // namespace

int main(int argc, char** argv) {
    // The callback maps SystemError codes to hints: invalid parameter gives the id rule, and file
    // not found gives "no such device". Other codes and other exception types give an empty
    // string.
    return tarvos::tools::RunTool(
        "tarvos-sensor", kUsage, argc, argv, Run, [](const std::exception& error) -> std::string {
            const auto* system = dynamic_cast<const p::SystemError*>(&error);
            if (system == nullptr) return {};
            if (system->code() == p::kErrorInvalidParameter) {
                return "a device instance id has 1 to 255 characters and "
                       "no control characters";
            }
            if (system->code() == p::kErrorFileNotFound) {
                return "no such device is present";
            }
            return {};
        });
}
