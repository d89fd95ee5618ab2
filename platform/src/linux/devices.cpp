/*
 * Keeps a file-based record of plugged devices under the machine root and tells interested
 * services about arrivals and removals. Each USB device is a file named by the hex SHA-256 of its
 * upper-cased instance id and holding the id; each fingerprint unit is a file named by its decimal
 * unit number and holding the id. PlugDevice and RemoveDevice change these files and then notify
 * services. The listing functions read the folders back, skipping the dot-named staging files that
 * WriteAtomically uses, so a reader never sees a half-written record.
 */
#include "platform/devices.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform/machine_root.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// "hardware", not "devices": that name is the device table's (win_path.h).
fs::path HardwareFolder() {
    return MachineRoot() / "hardware";
}
fs::path UsbFolder() {
    return HardwareFolder() / "usb";
}
fs::path BiometricFolder() {
    return HardwareFolder() / "biometric";
}

void MakeFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        ThrowErrno(errno, "create device folder", folder.string());
    }
}

void CheckInstanceId(std::u16string_view id) {
    const bool control = std::any_of(id.begin(), id.end(), [](char16_t c) { return c < 0x20; });
    if (id.empty() || id.size() > kMaxDeviceInstanceIdLength || control) {
        throw SystemError(kErrorInvalidParameter, "invalid device instance id");
    }
}

// Only ASCII letters are folded, so ids that differ in ASCII case get one key and one file.
std::string Upper(std::u16string_view id) {
    std::u16string upper(id);
    for (auto& c : upper) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - (u'a' - u'A'));
    }
    return WideToUtf8(upper);
}

std::string UsbKey(std::u16string_view id) {
    const std::string upper = Upper(id);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(upper.data(), upper.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "hash device instance id");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    // Two hex digits per digest byte, high nibble first: the 32-byte SHA-256 digest gives a
    // 64-character name.
    for (unsigned int i = 0; i < length; ++i) {
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 15];
    }
    return key;
}

std::string ReadSmallFile(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {};
    // One read of at most 1024 bytes. A missing, linked or unreadable file yields an empty string,
    // which both callers skip. O_NONBLOCK keeps the open from hanging on a FIFO.
    std::string bytes(1024, '\0');
    const ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
}

// Writes the file under a hidden name in its folder and moves it into place; replace=false never
// replaces an existing file (false returned then).
bool WriteAtomically(const fs::path& path, const std::string& bytes, bool replace) {
    static std::atomic<uint64_t> counter{0};
    // The process id and a process-wide atomic counter keep staging names distinct across
    // processes and threads; the leading dot hides them from IsDeviceFile.
    const fs::path staging =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                              "." + std::to_string(counter++));
    // A fresh file, never one planted under the staging name.
    ::unlink(staging.c_str());
    UniqueFd fd(
        ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) ThrowErrno(errno, "write device", staging.string());
    ::fchmod(fd.get(), 0644);
    // fsync comes before publishing, so the name never appears on content that is not yet on disk.
    const bool written = ::write(fd.get(), bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                         ::fsync(fd.get()) == 0;
    const int writeError = errno;
    fd.Reset();
    if (!written) {
        ::unlink(staging.c_str());
        ThrowErrno(writeError, "write device", staging.string());
    }
    int result = 0;
    // rename replaces an existing file, while link fails with EEXIST instead, which is how
    // replace=false refuses to overwrite. In both cases the staging name is unlinked afterwards,
    // leaving only the published name.
    if (replace) {
        result = ::rename(staging.c_str(), path.c_str());
    } else {
        result = ::link(staging.c_str(), path.c_str());
    }
    const int err = errno;
    ::unlink(staging.c_str());
    if (result == 0) return true;
    if (!replace && err == EEXIST) return false;
    ThrowErrno(err, "publish device", path.string());
}

bool IsDeviceFile(const fs::directory_entry& entry) {
    return !entry.path().filename().string().starts_with(".");
}

int Notify(std::u16string_view instanceId, uint32_t eventType) {
    DeviceNotification notification;
    std::copy(instanceId.begin(), instanceId.end(), notification.instanceId);
    const ServiceHandle manager = OpenServiceManager(kScManagerConnect);
    int notified = 0;
    // Counts only the services that could be opened and that accepted the device-event control;
    // one that fails is skipped silently.
    for (const auto& name : ServicesWantingDeviceEvents()) {
        const ServiceHandle service = OpenService(manager, name, kServiceUserDefinedControl);
        ServiceStatus status;
        if (service && ControlServiceEvent(service, kServiceControlDeviceEvent, eventType,
                                           &notification, sizeof notification, &status)) {
            ++notified;
        }
    }
    return notified;
}

}  // namespace

std::vector<std::u16string> PresentUsbDeviceInstanceIds() {
    std::vector<std::u16string> ids;
    std::error_code ec;
    // The error_code form makes a missing folder yield an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(UsbFolder(), ec)) {
        if (!IsDeviceFile(entry)) continue;
        const std::string id = ReadSmallFile(entry.path());
        if (!id.empty()) ids.push_back(Utf8ToWide(id));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<BiometricUnit> FingerprintUnits() {
    std::vector<BiometricUnit> units;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(BiometricFolder(), ec)) {
        if (!IsDeviceFile(entry)) continue;
        const std::string file = entry.path().filename().string();
        // Only names of 1 to 9 digits count, so std::stoul never exceeds 999999999 and the cast to
        // uint32_t keeps the value.
        if (file.empty() || file.size() > 9 || file.find_first_not_of("0123456789") != file.npos) {
            continue;
        }
        const std::string id = ReadSmallFile(entry.path());
        if (!id.empty()) units.push_back({uint32_t(std::stoul(file)), Utf8ToWide(id)});
    }
    std::sort(units.begin(), units.end(),
              [](const auto& a, const auto& b) { return a.unitId < b.unitId; });
    return units;
}

int PlugDevice(std::u16string_view instanceId, bool fingerprintUnit) {
    CheckInstanceId(instanceId);
    const std::string text = WideToUtf8(instanceId);
    MakeFolder(HardwareFolder());
    MakeFolder(UsbFolder());
    // replace=true makes plugging an already present device rewrite its file rather than fail.
    WriteAtomically(UsbFolder() / UsbKey(instanceId), text, true);
    if (fingerprintUnit) {
        MakeFolder(BiometricFolder());
        const auto units = FingerprintUnits();
        const bool known = std::any_of(units.begin(), units.end(), [&](const auto& unit) {
            return EqualsIgnoringCase(unit.deviceInstanceId, instanceId);
        });
        // The lowest free id; another plugger taking it first makes us try the next.
        for (uint32_t unitId = 1; !known; ++unitId) {
            const bool taken = std::any_of(units.begin(), units.end(),
                                           [&](const auto& unit) { return unit.unitId == unitId; });
            if (!taken &&
                WriteAtomically(BiometricFolder() / std::to_string(unitId), text, false)) {
                break;
            }
        }
    }
    return Notify(instanceId, kDbtDeviceArrival);
}

int RemoveDevice(std::u16string_view instanceId) {
    CheckInstanceId(instanceId);
    // Biometric files go first, so a device whose USB file is missing still loses its unit files
    // before the error is thrown.
    for (const auto& unit : FingerprintUnits()) {
        if (EqualsIgnoringCase(unit.deviceInstanceId, instanceId)) {
            const fs::path file = BiometricFolder() / std::to_string(unit.unitId);
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                ThrowErrno(errno, "remove device", file.string());
            }
        }
    }
    const fs::path usb = UsbFolder() / UsbKey(instanceId);
    if (::unlink(usb.c_str()) != 0) {
        if (errno == ENOENT) throw SystemError(kErrorFileNotFound, "no such device present");
        ThrowErrno(errno, "remove device", usb.string());
    }
    return Notify(instanceId, kDbtDeviceRemoveComplete);
}

}  // namespace tarvos::platform
