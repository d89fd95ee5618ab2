/*
 * Picks the trace output: a no-op unless TARVOS_SENSOR_TRACE is set and non-empty, otherwise one
 * stderr line per call, printed with an explicit length because the view need not end in a NUL.
 */
#include "sensor_config/sensor_trace.h"

#include <cstdio>
#include <cstdlib>

namespace tarvos::ticketsvc {

TraceSink DefaultTraceSink() {
    const char* wanted = std::getenv("TARVOS_SENSOR_TRACE");
    if (wanted == nullptr || *wanted == '\0') return [](std::string_view) {};
    return [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
}

}  // namespace tarvos::ticketsvc
