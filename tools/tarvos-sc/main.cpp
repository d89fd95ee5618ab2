// tarvos-sc: the machine's services from the command line, for people, systemd and tests.
//
//   tarvos-sc query 'Qarnco Ticket Service'
//   tarvos-sc control 'Qarnco Ticket Service' sessionchange 7 2
//
// Exit status: 0 done, 1 the manager or the service refused (the Win32 error is printed), 2 a bad
// command line.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logind_bridge.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "tools/tool_main.h"

namespace {

namespace p = tarvos::platform;

using tarvos::tools::kExitFailure;
using tarvos::tools::kExitSuccess;
using tarvos::tools::UsageError;
// How long stop waits, polling every 50 ms, for the service to reach STOPPED once STOP has been
// accepted.
constexpr auto kStopWait = std::chrono::seconds(60);

// Passed to both TakeLeadingOptions and RunTool.
constexpr const char* kUsage = R"(usage: tarvos-sc [--root DIR] COMMAND NAME ...

commands:
  query NAME                                  the service's status
  start NAME [ARG...]                         start it (with arguments for its service main)
  stop NAME                                   send it STOP and wait until it has stopped
  control NAME sessionchange TYPE SESSION     SESSIONCHANGE: TYPE 1..8 (5 logon, 7 lock,
                                              8 unlock), SESSION the session id
  control NAME powerevent TYPE                POWEREVENT: TYPE 4 suspend, 6, 7 or 18 resume
  control NAME deviceevent arrival|removal ID DEVICEEVENT for the device instance id ID
  control NAME interrogate                    ask the service to report its status
  logind-bridge NAME                          relay logind's lock, unlock, new session and sleep
                                              signals to the service until the bus monitor ends

NAME is the service's name (quote it for the shell when it has spaces).

options:
  --root DIR    the machine root (default: $TARVOS_ROOT, else /var/lib/tarvos)
  -h, --help    this text

exit status: 0 done, 1 the manager or the service refused, 2 a bad command line
)";

// Turns the errors this tool most often meets into short phrases. Any other code prints as just
// "error", next to the number that Failed shows.
std::string Describe(uint32_t error) {
    switch (error) {
        case p::kErrorFileNotFound:
            return "the service's program was not found";
        case p::kErrorAccessDenied:
            return "access denied";
        case p::kErrorInvalidParameter:
            return "invalid parameter";
        case p::kErrorInvalidServiceControl:
            return "the service does not accept this control";
        case p::kErrorServiceRequestTimeout:
            return "the service did not respond in time";
        case p::kErrorServiceAlreadyRunning:
            return "the service is already running";
        case p::kErrorServiceDisabled:
            return "the service is disabled";
        case p::kErrorServiceDoesNotExist:
            return "the service does not exist";
        case p::kErrorServiceCannotAcceptCtrl:
            return "the service cannot accept controls now";
        case p::kErrorServiceNotActive:
            return "the service is not running";
        case p::kErrorServiceMarkedForDelete:
            return "the service is marked for deletion";
        default:
            return "error";
    }
}

// Reads the platform's last error, so it must be called straight after the failing call. It always
// returns kExitFailure, which lets callers return its result directly.
int Failed(const char* operation) {
    const uint32_t error = p::LastError();
    std::cerr << "tarvos-sc: " << operation << " failed (" << error << "): " << Describe(error)
              << "\n";
    return kExitFailure;
}

// Base 0 accepts "7", "0x7" and "07" (octal). "08" stops after the "0" and fails the full-length
// check, as does "7a". An empty string makes stoul throw. A leading '-' is rejected even though
// stoul would accept and negate it. Every failure becomes a UsageError.
uint32_t ParseNumber(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 0);
        if (used == text.size() && value <= UINT32_MAX && text[0] != '-') return uint32_t(value);
    } catch (const std::exception&) {
    }
    throw UsageError{std::string("not a number for ") + what + ": " + text};
}

// States without a case here print as OTHER, with their number shown beside the name.
const char* StateName(uint32_t state) {
    switch (state) {
        case p::kServiceStopped:
            return "STOPPED";
        case p::kServiceStartPending:
            return "START_PENDING";
        case p::kServiceStopPending:
            return "STOP_PENDING";
        case p::kServiceRunning:
            return "RUNNING";
        default:
            return "OTHER";
    }
}

// Only STOP, POWEREVENT and SESSIONCHANGE are named in CONTROLS_ACCEPTED; other accepted bits show
// only in the hex value.
void PrintStatus(const std::u16string& name, const p::ServiceStatus& status) {
    std::string accepted;
    // Names are joined with ", " and the first gets no leading separator.
    for (const auto& [bit, text] : {std::pair{p::kServiceAcceptStop, "STOP"},
                                    std::pair{p::kServiceAcceptPowerEvent, "POWEREVENT"},
                                    std::pair{p::kServiceAcceptSessionChange, "SESSIONCHANGE"}}) {
        if (status.controlsAccepted & bit)
            accepted += (accepted.empty() ? "" : ", ") + std::string(text);
    }
    std::printf("SERVICE_NAME: %s\n", p::WideToUtf8(name).c_str());
    std::printf("        TYPE               : %x\n", status.serviceType);
    std::printf("        STATE              : %u  %s\n", status.currentState,
                StateName(status.currentState));
    std::printf("        CONTROLS_ACCEPTED  : 0x%x (%s)\n", status.controlsAccepted,
                accepted.c_str());
    std::printf("        WIN32_EXIT_CODE    : %u\n", status.win32ExitCode);
    std::printf("        SERVICE_EXIT_CODE  : %u\n", status.serviceSpecificExitCode);
    std::printf("        CHECKPOINT         : 0x%x\n", status.checkPoint);
    std::printf("        WAIT_HINT          : 0x%x\n", status.waitHint);
}

// The manager handle is used only to open the service. On failure the error has already been
// printed when nullopt comes back, so callers just return kExitFailure.
std::optional<p::ServiceHandle> Open(const std::u16string& name, uint32_t access) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    if (!manager) {
        Failed("OpenServiceManager");
        return std::nullopt;
    }
    p::ServiceHandle service = p::OpenService(manager, name, access);
    if (!service) {
        Failed("OpenService");
        return std::nullopt;
    }
    return service;
}

int Query(const std::u16string& name) {
    const auto service = Open(name, p::kServiceQueryStatus);
    if (!service) return kExitFailure;
    p::ServiceStatus status;
    if (!p::QueryServiceStatus(*service, &status)) return Failed("QueryServiceStatus");
    // Prints the name the manager reports for the handle, not the text typed on the command line.
    PrintStatus(p::ServiceName(*service), status);
    return kExitSuccess;
}

// Arguments are converted from UTF-8 to UTF-16 for the service's main. The status printed is the
// one read right after the start call returns.
int Start(const std::u16string& name, const std::vector<std::string>& arguments) {
    const auto service = Open(name, p::kServiceStart | p::kServiceQueryStatus);
    if (!service) return kExitFailure;
    std::vector<std::u16string> wide;
    for (const auto& argument : arguments)
        wide.push_back(p::Utf8ToWide(argument));
    if (!p::StartService(*service, wide)) return Failed("StartService");
    p::ServiceStatus status;
    p::QueryServiceStatus(*service, &status);
    PrintStatus(p::ServiceName(*service), status);
    return kExitSuccess;
}

int Stop(const std::u16string& name) {
    const auto service = Open(name, p::kServiceStop | p::kServiceQueryStatus);
    if (!service) return kExitFailure;
    p::ServiceStatus status;
    // A refused STOP returns 1 at once, without waiting.
    if (!p::ControlService(*service, p::kServiceControlStop, &status)) {
        return Failed("ControlService");
    }
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    // Polling stops when the service is STOPPED, when the 60 s deadline passes, or when a query
    // fails.
    while (p::QueryServiceStatus(*service, &status) && status.currentState != p::kServiceStopped &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    PrintStatus(p::ServiceName(*service), status);
    // A timeout still prints the last status read, then exits with 1.
    if (status.currentState != p::kServiceStopped) {
        std::cerr << "tarvos-sc: the service has not stopped yet\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

// words[0] picks the control, and the number of remaining words must match it exactly. For
// example, "sessionchange 7 2" sends SESSIONCHANGE type 7 (lock) for session 2. Numbers are parsed
// before the service is opened, so a bad number gives exit 2 even when the service does not exist.
int Control(const std::u16string& name, const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError{"control: what to send is missing"};
    const std::string& kind = words[0];
    p::ServiceStatus status;
    bool sent = false;
    // Interrogate needs only interrogate access; every other control opens the service for
    // user-defined controls.
    if (kind == "interrogate" && words.size() == 1) {
        const auto service = Open(name, p::kServiceInterrogate);
        if (!service) return kExitFailure;
        sent = p::ControlService(*service, p::kServiceControlInterrogate, &status);
    } else {
        std::optional<p::ServiceHandle> service;
        // Opening is deferred until the arguments have been checked, so a usage error is reported
        // before any open failure.
        const auto open = [&] {
            service = Open(name, p::kServiceUserDefinedControl);
            return service.has_value();
        };
        if (kind == "sessionchange" && words.size() == 3) {
            p::SessionNotification session;
            const uint32_t type = ParseNumber(words[1], "the event type");
            session.sessionId = ParseNumber(words[2], "the session id");
            if (!open()) return kExitFailure;
            sent = p::ControlServiceEvent(*service, p::kServiceControlSessionChange, type, &session,
                                          sizeof session, &status);
        } else if (kind == "powerevent" && words.size() == 2) {
            const uint32_t type = ParseNumber(words[1], "the event type");
            if (!open()) return kExitFailure;
            sent = p::ControlServiceEvent(*service, p::kServiceControlPowerEvent, type, nullptr, 0,
                                          &status);
        } else if (kind == "deviceevent" && words.size() == 3 &&
                   (words[1] == "arrival" || words[1] == "removal")) {
            const std::u16string id = p::Utf8ToWide(words[2]);
            // Bounds the id so it fits in instanceId with at least one element to spare, which
            // std::copy below relies on.
            if (id.empty() || id.size() >= p::kDeviceInstanceIdChars) {
                throw UsageError{"the device instance id must have 1 to 255 characters"};
            }
            p::DeviceNotification device;
            std::copy(id.begin(), id.end(), device.instanceId);
            if (!open()) return kExitFailure;
            // "arrival" sends DEVICEARRIVAL; "removal" sends DEVICEREMOVECOMPLETE.
            sent = p::ControlServiceEvent(
                *service, p::kServiceControlDeviceEvent,
                words[1] == "arrival" ? p::kDbtDeviceArrival : p::kDbtDeviceRemoveComplete, &device,
                sizeof device, &status);
        } else {
            throw UsageError{"control: unknown control or wrong number of arguments"};
        }
    }
    if (!sent) return Failed("ControlService");
    // Prints the name as typed, unlike Query, Start and Stop, which print the manager's name.
    PrintStatus(name, status);
    return kExitSuccess;
}

// Leading options are taken off first, and when TakeLeadingOptions returns false the tool exits 0
// without a command. query, stop and logind-bridge allow no further words; start takes any number,
// and Control checks its own.
int Run(std::vector<std::string> args) {
    if (!tarvos::tools::TakeLeadingOptions(args, kUsage)) return kExitSuccess;
    if (args.size() < 2) throw UsageError{"a command and a service name are needed"};
    const std::string command = args[0];
    const std::u16string name = p::Utf8ToWide(args[1]);
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (command == "query" && rest.empty()) return Query(name);
    if (command == "start") return Start(name, rest);
    if (command == "stop" && rest.empty()) return Stop(name);
    if (command == "control") return Control(name, rest);
    // The bridge blocks until the bus monitor ends, and then returns 1.
    if (command == "logind-bridge" && rest.empty()) return tarvos::sc::RunLogindBridge(name);
    throw UsageError{"unknown command or wrong number of arguments: " + command};
}

}  // namespace

// Unlike tarvos-sensor, no extra error callback is given to RunTool.
int main(int argc, char** argv) {
    return tarvos::tools::RunTool("tarvos-sc", kUsage, argc, argv, Run);
}
