// A tray plug-in for the tests: appends every call it gets to the file named by
// TARVOS_TRAY_PLUGIN_LOG, one line each ("init 1", "notify 40977 DriveProxy.exe 0", ...).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/text.h"

namespace {

void Record(const std::string& line) {
    const char* path = std::getenv("TARVOS_TRAY_PLUGIN_LOG");
    if (path == nullptr) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t Plugin_Init(int32_t ready) {
    Record("init " + std::to_string(ready));
    return 0;
}

__attribute__((visibility("default"))) int32_t Plugin_InitRefuse(int32_t ready) {
    Record("refuse " + std::to_string(ready));
    return 1;
}

__attribute__((visibility("default"))) void Plugin_Notify(uint32_t code, uintptr_t first,
                                                          intptr_t second) {
    // Menu choices hand over the item's Module text.
    const bool choice = code == 40977 || code == 40980;
    const std::string firstText =
        choice ? tarvos::platform::WideToUtf8(reinterpret_cast<const char16_t*>(first))
               : std::to_string(first);
    Record("notify " + std::to_string(code) + " " + firstText + " " + std::to_string(second));
}

__attribute__((visibility("default"))) void Plugin_Uninit(int32_t ready) {
    Record("uninit " + std::to_string(ready));
}
}
