#pragma once
// Progress lines of the sensor detection, the service's debugger output.
//
// The default sink writes nothing, unless the environment variable TARVOS_SENSOR_TRACE is set to
// a non-empty value when the sink is made: then each line goes to standard error, ended by '\n'.

#include <functional>
#include <string_view>

namespace tarvos::ticketsvc {

using TraceSink = std::function<void(std::string_view line)>;

TraceSink DefaultTraceSink();

}  // namespace tarvos::ticketsvc
