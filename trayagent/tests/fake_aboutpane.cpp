// A stand-in for AboutPane.dll's entry points: each call is written to TARVOS_TRAY_PLUGIN_LOG.

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

void Record(const char* entry) {
    if (const char* path = std::getenv("TARVOS_TRAY_PLUGIN_LOG"))
        std::ofstream(path, std::ios::app) << "called " << entry << "\n";
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void About_Show() {
    Record("About_Show");
}
__attribute__((visibility("default"))) int32_t OpenHelp() {
    Record("OpenHelp");
    return 1;
}
}
