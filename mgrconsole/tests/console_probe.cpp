// ConsoleProbe.dll: a library of the console's folder for its tests. Its exports note each call in
// the file CONSOLE_PROBE_RECORD names, one line a call.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ticketlink/ticketlink.h"

namespace {

void Note(const std::string& line) {
    const char* file = std::getenv("CONSOLE_PROBE_RECORD");
    if (file == nullptr) return;
    std::ofstream(file, std::ios::app) << line << "\n";
}

}  // namespace

extern "C" {

// A library entry: called with the console window (0 in the command-line mode). Notes whether
// the console applied its ticket to itself under this export's name.
__attribute__((visibility("default"))) intptr_t Probe_Entry(intptr_t window) {
    uint64_t handle = 0;
    const bool ticket = PRX_GetTicket(&handle, u"Probe_Entry", 1000) == 0 && handle != 0;
    Note(std::string("Probe_Entry window=") + (window != 0 ? "yes" : "no") +
         " ticket=" + (ticket ? "yes" : "no"));
    return 1;
}

// A start-up check: answers CONSOLE_PROBE_CHECK (1 when unset).
__attribute__((visibility("default"))) int Probe_Check() {
    const char* answer = std::getenv("CONSOLE_PROBE_CHECK");
    Note("Probe_Check");
    return answer != nullptr ? std::atoi(answer) : 1;
}
}
