/*
 * Maps the Coffer's device paths to host paths. Without the test variable the platform's mapping
 * is used; with it, a path under the temporary or the source device is rebuilt component by
 * component under the matching folder, and any other path still goes to the platform.
 */
#include "device_paths.h"

#include "environment_folder.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::drivemgr {
namespace {

// The rest of the path after a device name, when the path starts with it (ignoring case).
bool StripDevice(std::u16string_view path, std::u16string_view device, std::u16string_view& rest) {
    if (path.size() < device.size() ||
        !platform::EqualsIgnoringCase(path.substr(0, device.size()), device)) {
        return false;
    }
    rest = path.substr(device.size());
    // A match must end at a separator or at the end of the path, so "\\?\trvpsdvdiskX" is not the
    // source device.
    return rest.empty() || rest.front() == u'\\' || rest.front() == u'/';
}

}  // namespace

std::filesystem::path DeviceHostPath(std::u16string_view devicePath) {
    const auto folder = FolderFromEnvironment("TARVOS_DRIVEMGR_DEVICE_FOLDER");
    if (!folder) return platform::ToHostPath(devicePath);
    std::u16string_view rest;
    std::filesystem::path volume;
    // Device names match ignoring case, so "\\?\TRVPSDVDISK\a" maps as well.
    if (StripDevice(devicePath, kTempDevice, rest)) {
        volume = *folder / "trvPSDVDiskTemp";
    } else if (StripDevice(devicePath, kSourceDevice, rest) ||
               StripDevice(devicePath, u"\\\\.\\trvPSDVDisk", rest)) {
        volume = *folder / "trvPSDVDisk";
    } else {
        return platform::ToHostPath(devicePath);
    }
    std::filesystem::path host = volume;
    std::u16string component;
    auto flush = [&] {
        // ".", ".." and the empty components of doubled separators are dropped, so the result
        // stays under the volume folder: "x\..\..\y" becomes <volume>/x/y.
        if (!component.empty() && component != u"." && component != u"..") {
            host /= platform::WideToUtf8(component);
        }
        component.clear();
    };
    for (char16_t c : rest) {
        if (c == u'\\' || c == u'/') {
            flush();
        } else {
            component.push_back(c);
        }
    }
    flush();
    return host;
}

}  // namespace tarvos::drivemgr
