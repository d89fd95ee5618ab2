// A recording stand-in of DriveUi.dll: each action entry appends "<entry> <arguments>" as a line
// to the file named by TARVOS_FAKE_DRIVEUI_RECORD.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/text.h"

namespace {

void Record(const std::string& line) {
    if (const char* file = std::getenv("TARVOS_FAKE_DRIVEUI_RECORD")) {
        std::ofstream(file, std::ios::app) << line << "\n";
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PSDOpenClose(int32_t ignored, int32_t open) {
    Record("PSDOpenClose " + std::to_string(ignored) + " " + std::to_string(open));
}

extern "C" __attribute__((visibility("default"))) int32_t PSDOpenWithExplorer() {
    Record("PSDOpenWithExplorer");
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t PSDMoveFile(const char16_t* list) {
    Record("PSDMoveFile " + tarvos::platform::WideToUtf8(list));
    return 1;
}

extern "C" __attribute__((visibility("default"))) int32_t PSDCopyFile(const char16_t* list) {
    Record("PSDCopyFile " + tarvos::platform::WideToUtf8(list));
    return 1;
}
