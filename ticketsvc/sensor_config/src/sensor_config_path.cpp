/*
 * Builds the configuration file's Windows path under the common program files folder and checks
 * for it on the host; a SystemError while mapping or checking counts as absent.
 */
#include "sensor_config/sensor_config_path.h"

#include "platform/file.h"
#include "platform/known_folders.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::ticketsvc {

std::u16string CommonProgramFilesFolder() {
    return platform::ProgramFilesFolder() + u"\\Common Files";
}

std::u16string SensorConfigFilePath() {
    return CommonProgramFilesFolder() + u"\\Qarnco\\Services\\QarnSensorConfig.xml";
}

bool SensorConfigFileExists() {
    try {
        return platform::FileExists(platform::ToHostPath(SensorConfigFilePath()));
    } catch (const platform::SystemError&) {
        return false;
    }
}

}  // namespace tarvos::ticketsvc
