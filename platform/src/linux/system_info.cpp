/*
 * Answers host questions asked in Windows terms. The processor count comes from the affinity mask,
 * the Windows version from machine settings, and drive properties from the drive table by letter.
 * USB detection follows the device holding a drive's folder to its sysfs entry and looks for a usb
 * folder on that path.
 */
#include "platform/system_info.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/machine_root.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// A whole decimal number, nothing before or after it.
std::optional<uint32_t> ParseNumber(std::string_view text) {
    // Only a whole unsigned number in 32 bits passes. "12" gives 12, while "12a", "-1", "" and
    // values that overflow give nothing.
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

uint32_t ProcessorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask counts only the processors this process may run on; hardware_concurrency may report
    // 0, so both paths give at least 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return uint32_t(std::max(CPU_COUNT(&set), 1));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

WindowsVersion GetWindowsVersion() {
    WindowsVersion version;
    // A setting of "6.1" gives major 6 and minor 1. "10", with no dot, or "10.0.1", whose minor
    // part fails to parse, leaves both at their defaults.
    if (const auto winver = MachineSetting("winver")) {
        const auto dot = winver->find('.');
        if (dot != std::string::npos) {
            const auto major = ParseNumber(std::string_view(*winver).substr(0, dot));
            const auto minor = ParseNumber(std::string_view(*winver).substr(dot + 1));
            if (major && minor) {
                version.major = *major;
                version.minor = *minor;
            }
        }
    }
    if (const auto servicePack = MachineSetting("servicepack")) {
        if (const auto number = ParseNumber(*servicePack)) version.servicePackMajor = *number;
    }
    return version;
}

DriveType GetDriveType(char16_t letter) {
    const auto drive = FindDrive(letter);
    return drive ? drive->type : DriveType::kUnknown;
}

std::optional<std::string> GetFileSystemName(char16_t letter) {
    const auto drive = FindDrive(letter);
    if (!drive || drive->fileSystem.empty()) return std::nullopt;
    return drive->fileSystem;
}

bool IsUsbDrive(char16_t letter) {
    const auto drive = FindDrive(letter);
    if (!drive) return false;
    struct stat st {};
    // What is checked is the device of the file system holding the drive's folder.
    if (::stat(drive->target.c_str(), &st) != 0) return false;
    return IsUsbBlockDevice(major(st.st_dev), minor(st.st_dev));
}

bool IsUsbBlockDevice(uint32_t deviceMajor, uint32_t deviceMinor, const fs::path& sysfs) {
    std::error_code ec;
    const fs::path base = fs::canonical(sysfs, ec);
    if (ec) return false;
    // For example, 8:0 is followed through the dev/block/8:0 link to the device's own folder, and
    // any folder on that path whose name starts with usb marks it as USB.
    const fs::path device = fs::canonical(
        base / "dev" / "block" / (std::to_string(deviceMajor) + ":" + std::to_string(deviceMinor)),
        ec);
    if (ec) return false;
    // Only the part below the sysfs mount counts: the folder sysfs is mounted at says nothing
    // about the device.
    const fs::path below = device.lexically_relative(base);
    // A device that resolves outside the sysfs mount yields a relative path beginning with ".."
    // and is refused.
    if (below.empty() || *below.begin() == "..") return false;
    for (const auto& part : below) {
        if (part.string().starts_with("usb")) return true;
    }
    return false;
}

}  // namespace tarvos::platform
