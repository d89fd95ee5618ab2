// Runs the ticket service's work with its fingerprint features in a process of its own, for tests
// that need a running service without the service manager. Reads control lines on standard input:
//   session <event type> <session id>   power <event type>   device arrival|removal   stop
// and prints "ready" once started and "done" after each control line.

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/service_control.h"
#include "ticket_service.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: ticketsvc_test_host <library folder> [--no-fingerprint]\n";
        return 2;
    }
    const bool fingerprint = !(argc > 2 && std::string(argv[2]) == "--no-fingerprint");
    tarvos::ticketsvc::TicketService service(fingerprint, argv[1]);
    service.Start();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "stop") break;
        if (what == "session") {
            uint32_t type = 0;
            uint32_t session = 0;
            words >> type >> session;
            service.OnSessionChange(type, session);
        } else if (what == "power") {
            uint32_t type = 0;
            words >> type;
            service.OnPowerEvent(type);
        } else if (what == "device") {
            std::string kind;
            words >> kind;
            service.OnDeviceEvent(kind == "arrival" ? tarvos::platform::kDbtDeviceArrival
                                                    : tarvos::platform::kDbtDeviceRemoveComplete);
        }
        std::cout << "done" << std::endl;
    }
    service.Stop();
    return 0;
}
