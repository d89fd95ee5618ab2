// The command-line switches: install, delete, start and stop the service, or run its work in the
// console.

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "drive_interface.h"
#include "platform/last_error.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "service_program.h"
#include "ticket_service.h"

namespace tarvos::ticketsvc {

// Runs the service under the control dispatcher; defined in the service entry.
int RunServiceDispatcher();

namespace {

namespace p = platform;

// Each message prints it right after the failing call, before anything else can change it.
unsigned LastErrorNumber() {
    return p::LastError();
}

std::string Utf8(std::u16string_view text) {
    return p::WideToUtf8(text);
}

bool Install() {
    std::error_code ec;
    // The program's own path comes from the /proc/self/exe link and is converted to a Windows path
    // for the service entry.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::u16string path;
    if (!ec) path = p::ToWindowsPath(self);
    // Fails on an unreadable link, an empty conversion or a path over 260 characters; the error
    // comes from errno or is the file-name-range error.
    if (ec || path.empty() || path.size() > 260) {
        p::SetLastError(ec ? p::WinErrorFromErrno(ec.value()) : p::kErrorFilenameExcedRange);
        std::printf("Cannot install service (%u)\n", LastErrorNumber());
        return false;
    }
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerAllAccess);
    if (!manager) {
        std::printf("OpenSCManager failed (%u)\n", LastErrorNumber());
        return false;
    }
    std::printf("\nServiceName [%s],szPath [%s]\n", Utf8(kServiceName).c_str(), Utf8(path).c_str());
    // Creates an auto-start service in its own process that runs the path found above.
    const p::ServiceHandle service = p::CreateService(
        manager, kServiceName, kServiceName, p::kServiceAllAccess, p::kServiceWin32OwnProcess,
        p::kServiceAutoStart, p::kServiceErrorNormal, path, u"PNP_TDI", u"LocalSystem");
    if (!service) {
        std::printf("CreateService failed (%u)\n", LastErrorNumber());
        return false;
    }
    std::printf("Service installed successfully\n");
    return true;
}

// Opens the manager and the service with the rights given; prints the failure.
p::ServiceHandle OpenOurService(uint32_t managerAccess, uint32_t serviceAccess) {
    const p::ServiceHandle manager = p::OpenServiceManager(managerAccess);
    if (!manager) {
        std::printf("OpenSCManager failed (%u)\n", LastErrorNumber());
        // An empty handle tells the caller to give up; the failure has already been printed.
        return {};
    }
    p::ServiceHandle service = p::OpenService(manager, kServiceName, serviceAccess);
    if (!service) std::printf("OpenService failed (%u)\n", LastErrorNumber());
    return service;
}

bool Delete() {
    // Needs only the delete right on the service.
    const p::ServiceHandle service = OpenOurService(p::kScManagerAllAccess, p::kServiceDelete);
    if (!service) return false;
    if (!p::DeleteService(service)) {
        std::printf("DeleteService failed (%u)\n", LastErrorNumber());
        return false;
    }
    std::printf("Service deleted successfully\n");
    return true;
}

bool Start() {
    const p::ServiceHandle service = OpenOurService(p::kScManagerConnect, p::kServiceStart);
    if (!service) return false;
    if (!p::StartService(service)) {
        std::printf("StartService failed (%u)\n", LastErrorNumber());
        return false;
    }
    std::printf("Service started successfully\n");
    return true;
}

bool Stop() {
    const p::ServiceHandle service = OpenOurService(p::kScManagerAllAccess, p::kServiceStop);
    if (!service) return false;
    p::ServiceStatus status;
    // Only the stop control is sent; status receives the manager's report, which is not read here.
    if (!p::ControlService(service, p::kServiceControlStop, &status)) {
        std::printf("ControlService failed (%u)\n", LastErrorNumber());
        return false;
    }
    std::printf("Service stop successfully\n");
    return true;
}

// Runs the start-up work in the console until Enter. The fingerprint features are decided by the
// service entry alone, so here only the drive-request service runs.
void ConsoleTest() {
    std::printf("_tmain\t DoServiceInit\n");
    std::fflush(stdout);
    // Start and Stop bracket the wait for Enter on this thread.
    TicketService service(false, ProductFolder());
    service.Start();
    std::printf("Press Enter to Terminate\n");
    std::fflush(stdout);
    // Blocks until a character or end of input arrives.
    std::cin.get();
    service.Stop();
    std::printf("_tmain\t DoServiceExit");
}

// Both sides are widened so the platform comparison can ignore case, so -start and -START both
// match -Start.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    return p::EqualsIgnoringCase(p::Utf8ToWide(a), p::Utf8ToWide(b));
}

}  // namespace

int RunServiceProgram(const std::vector<std::string>& arguments) {
    // Line buffering flushes each message as soon as it ends in a newline.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Without arguments, the program runs as the service through the dispatcher.
    if (arguments.empty()) return RunServiceDispatcher();
    // Only the first argument is read; any others are ignored.
    const std::string& command = arguments[0];
    if (EqualsIgnoringCase(command, "-i")) {
        if (Install()) {
            std::printf("\nService Installed Sucessfully\n");
        } else {
            // Prints the last error left by the failure, the same number the failing step printed.
            std::printf("\nError Installing Service [%u]\n", LastErrorNumber());
        }
    } else if (EqualsIgnoringCase(command, "-d")) {
        if (Delete()) {
            std::printf("\nService UnInstalled Sucessfully\n");
        } else {
            std::printf("\nError UnInstalling Service [%u]\n", LastErrorNumber());
        }
    } else if (EqualsIgnoringCase(command, "-Start")) {
        if (Start()) {
            std::printf("\nService Start Sucessfully\n");
        } else {
            std::printf("\nError Start Service [%u]\n", LastErrorNumber());
        }
    } else if (EqualsIgnoringCase(command, "-Stop")) {
        if (Stop()) {
            std::printf("\nService Stop Sucessfully\n");
        } else {
            std::printf("\nError Stop Service [%u]\n", LastErrorNumber());
        }
    } else if (EqualsIgnoringCase(command, "-test")) {
        ConsoleTest();
    } else {
        // Any unrecognised switch prints the usage.
        std::printf(
            "\nUnknown Switch Usage\nFor Install use Service -i\nFor UnInstall use Service -d\n");
    }
    std::printf("_tmain\t if End");
    std::fflush(stdout);
    // Returns 0 whether the command succeeded or failed; failures show only in the printed text.
    return 0;
}

}  // namespace tarvos::ticketsvc
