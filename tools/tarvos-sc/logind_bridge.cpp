/*
 * Runs "busctl monitor" as a child process with its standard output on a pipe, and reads that
 * output one character at a time into lines. Each line goes to EventOfMonitorLine, and each event
 * that comes back is delivered to the named service through the service manager. A session change
 * is also posted to the session as a window message before the control is sent. A failed delivery
 * is logged to stderr with the last error and reading goes on. The loop ends only at end of file
 * on the pipe; the child is then reaped and 1 returned.
 */
#include "logind_bridge.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "logind_events.h"
#include "platform/last_error.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/window_messages.h"

namespace tarvos::sc {
namespace {

namespace p = tarvos::platform;

// The service is opened again for every event with user-defined-control access. The function
// returns false when the open or the control call fails, and the caller then prints
// p::LastError().
bool Deliver(const std::u16string& serviceName, const ServiceEvent& event) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    const p::ServiceHandle service =
        p::OpenService(manager, serviceName, p::kServiceUserDefinedControl);
    if (!service) return false;
    p::ServiceStatus status;
    if (event.control == p::kServiceControlSessionChange) {
        // The session's own programs learn of it as a window message.
        try {
            p::PostSessionMessage(event.sessionId, p::kWmWtsSessionChange, event.eventType,
                                  event.sessionId);
        } catch (const p::SystemError&) {
        }
        // SESSIONCHANGE carries a SessionNotification buffer; sessionId is the only field set
        // here.
        p::SessionNotification session;
        session.sessionId = event.sessionId;
        return p::ControlServiceEvent(service, event.control, event.eventType, &session,
                                      sizeof session, &status);
    }
    // Power events carry no data: a null buffer of size 0.
    return p::ControlServiceEvent(service, event.control, event.eventType, nullptr, 0, &status);
}

}  // namespace

int RunLogindBridge(const std::u16string& serviceName) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("tarvos-sc: pipe");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("tarvos-sc: fork");
        return 1;
    }
    // Inside the child, the write end becomes stdout and both pipe descriptors are closed, so only
    // busctl's stdout keeps the write side open.
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // The match passes only signals sent by logind, and --json=short prints each message on
        // one line, which the newline splitting below depends on.
        const char* argv[] = {"busctl",
                              "monitor",
                              "--system",
                              "--json=short",
                              "--match=type='signal',sender='org.freedesktop.login1'",
                              nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        // This is reached only when execvp fails. Exit status 127 marks a command that could not
        // be run, and _exit avoids flushing the stdio buffers copied from the parent.
        std::perror("tarvos-sc: busctl");
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    FILE* monitor = ::fdopen(pipeFds[0], "r");
    if (monitor == nullptr) {
        ::close(pipeFds[0]);
        return 1;
    }
    std::string line;
    // Characters collect until a newline; text after the last newline at EOF is never parsed.
    for (int c; (c = std::fgetc(monitor)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        if (const auto event = EventOfMonitorLine(line)) {
            if (!Deliver(serviceName, *event)) {
                std::cerr << "tarvos-sc: control " << event->control << "/" << event->eventType
                          << " not delivered (" << p::LastError() << ")\n";
            }
        }
        line.clear();
    }
    std::fclose(monitor);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::cerr << "tarvos-sc: the bus monitor ended\n";
    return 1;
}

}  // namespace tarvos::sc
