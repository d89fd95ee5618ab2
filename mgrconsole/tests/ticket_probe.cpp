// TicketProbe.exe: a program the console starts in its tests. It fetches the ticket applied to it
// under its own file name (asking again for a while: the console applies it just after the
// start) and notes its arguments and the ticket's data in the file CONSOLE_PROBE_RECORD names.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/local_memory.h"
#include "ticketlink/ticketlink.h"

int main(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += std::string(i > 1 ? " " : "") + argv[i];
    // CONSOLE_PROBE_TRIES: how often to ask (every 100 ms) before giving up.
    const char* tries = std::getenv("CONSOLE_PROBE_TRIES");
    const int attempts = tries != nullptr ? std::atoi(tries) : 100;
    uint64_t handle = 0;
    bool fetched = false;
    for (int attempt = 0; attempt < attempts && !fetched; ++attempt) {
        fetched = PRX_GetTicket(&handle, u"TicketProbe.exe", 60000) == 0 && handle != 0;
        if (!fetched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string data;
    if (fetched) {
        void* block = nullptr;
        uint32_t size = 0;
        if (PRX_GetTicketInfo(uint32_t(handle), uint32_t(handle >> 32), &block, &size) == 0 &&
            block != nullptr) {
            data.assign(static_cast<const char*>(block), size);
            tarvos::platform::LocalFree(block);
        }
    }
    if (const char* file = std::getenv("CONSOLE_PROBE_RECORD")) {
        std::ofstream(file, std::ios::app)
            << "TicketProbe args=" << arguments << " ticket=" << (fetched ? "yes" : "no")
            << " data=" << data.c_str() << "\n";
    }
    return 0;
}
