/*
 * Tests the simulated device layer under a temporary machine root: plugging and removing USB
 * device instance ids, listing the ids that are present, numbering fingerprint units, the
 * biometric library's enumeration entry point, and notice to services that registered for device
 * events. PlugDevice and RemoveDevice return how many services they told. ErrorOf turns a thrown
 * SystemError into its Win32 code. Each test builds its own TempMachineRoot, so device state
 * starts empty.
 */
#include "platform/devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/biometric_units.h"
#include "platform/module.h"
#include "platform/service_control.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "service_test_support.h"
#include "testing/temp_machine_root.h"

namespace {

namespace p = tarvos::platform;
using tarvos::platform_tests::InstallTestService;
using tarvos::platform_tests::OpenTestService;
using tarvos::platform_tests::RecordedEvents;
using tarvos::platform_tests::StopAndWait;
using tarvos::platform_tests::WaitFor;
using tarvos::platform_tests::WaitForState;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;

constexpr char16_t kSensor[] = u"USB\\VID_147E&PID_1002\\5&1A2B3C&0&1";
constexpr char16_t kOtherSensor[] = u"USB\\VID_08FF&PID_2810\\7&0&2";
constexpr char16_t kKeyboard[] = u"USB\\VID_046D&PID_C31C\\6&3B&0&3";

// Returns the code of a SystemError thrown by call, or 0 when call returns normally; any other
// exception propagates.
uint32_t ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const p::SystemError& error) {
        return error.code();
    }
    return 0;
}

TEST(Devices, PlugListAndRemove) {
    TempMachineRoot root;
    EXPECT_TRUE(p::PresentUsbDeviceInstanceIds().empty());
    // The returned count is the number of services told, which is 0 when none is running. The
    // second argument marks the device as a fingerprint sensor.
    EXPECT_EQ(p::PlugDevice(kSensor, true), 0) << "no service listens";
    p::PlugDevice(kKeyboard, false);
    p::PlugDevice(kOtherSensor, true);
    // The ids come back in sorted order, not in plugging order.
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds(),
              (std::vector<std::u16string>{kKeyboard, kOtherSensor, kSensor}));
    // Units are numbered from 1 in the order the sensors were plugged, not in id order: kSensor
    // sorts after kOtherSensor but came first.
    auto units = p::FingerprintUnits();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].unitId, 1u);
    EXPECT_EQ(units[0].deviceInstanceId, kSensor);
    EXPECT_EQ(units[1].unitId, 2u);

    // Plugging a present device again (ids ignore case) adds nothing.
    std::u16string lower = kSensor;
    // WideToLower makes a case variant of the id, which must still match the present device.
    for (auto& c : lower)
        c = p::WideToLower(c);
    p::PlugDevice(lower, true);
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds().size(), 3u);
    EXPECT_EQ(p::FingerprintUnits().size(), 2u);

    // Removal matches case-insensitively too, and frees unit 1.
    p::RemoveDevice(lower);
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds(),
              (std::vector<std::u16string>{kKeyboard, kOtherSensor}));
    units = p::FingerprintUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].deviceInstanceId, kOtherSensor);
    // A new sensor takes the lowest free unit id.
    p::PlugDevice(kSensor, true);
    EXPECT_EQ(p::FingerprintUnits().front().unitId, 1u);
    // Removing an id that is not present throws ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ErrorOf([] { p::RemoveDevice(u"USB\\VID_0000&PID_0000\\0"); }),
              p::kErrorFileNotFound);
}

// The device table ("devices", win_path.h) and the plugged devices share the machine root, in
// either order of arrival.
TEST(Devices, OneRootHoldsTheDeviceTableAndPluggedDevices) {
    TempMachineRoot root;
    p::PlugDevice(kSensor, true);
    // A device table written into the same root after a plug must survive later plugs and removals
    // byte for byte.
    WriteFileBytes(root.root() / "devices", "trvPSDVDisk vdisk/shown\n");
    p::PlugDevice(kKeyboard, false);
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds(), (std::vector<std::u16string>{kKeyboard, kSensor}));
    ASSERT_EQ(p::FingerprintUnits().size(), 1u);
    // The table maps the device name to a folder under the root, so a path on that device resolves
    // into that folder.
    EXPECT_EQ(p::ToHostPath(u"\\\\.\\trvPSDVDisk\\a.txt"), root.root() / "vdisk/shown/a.txt");
    p::RemoveDevice(kSensor);
    EXPECT_EQ(ReadFileBytes(root.root() / "devices"), "trvPSDVDisk vdisk/shown\n");
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds(), (std::vector<std::u16string>{kKeyboard}));
}

TEST(Devices, InstanceIdsAreChecked) {
    TempMachineRoot root;
    // 255 characters is the longest id that is accepted; 256 is refused below.
    const std::u16string longest(255, u'A');
    EXPECT_EQ(ErrorOf([&] { p::PlugDevice(longest, true); }), 0u);
    EXPECT_EQ(p::FingerprintUnits().at(0).deviceInstanceId, longest);
    // An empty id, a 256-character id, one with a newline, and one with an embedded zero (kept by
    // the length 3) each fail with ERROR_INVALID_PARAMETER and add nothing.
    for (const std::u16string& bad : {std::u16string(), std::u16string(256, u'A'),
                                      std::u16string(u"USB\\A\nB"), std::u16string(u"a\0b", 3)}) {
        EXPECT_EQ(ErrorOf([&] { p::PlugDevice(bad, false); }), p::kErrorInvalidParameter);
    }
    EXPECT_EQ(p::PresentUsbDeviceInstanceIds().size(), 1u);
}

TEST(Devices, BiometricFrameworkEnumeratesFingerprintUnits) {
    TempMachineRoot root;
    // Loads the biometric library built with the tests and looks up its two entry points by name;
    // both must exist.
    const p::Module library = p::Module::Load(TARVOS_WINBIO_LIBRARY);
    ASSERT_TRUE(library) << p::LastError();
    const auto enumerate = reinterpret_cast<WinBioEnumBiometricUnitsFunction>(
        library.Entry("WinBioEnumBiometricUnits"));
    const auto release = reinterpret_cast<WinBioFreeFunction>(library.Entry("WinBioFree"));
    ASSERT_TRUE(enumerate && release);

    // The sentinel values show that the call writes both outputs even with no units: a null list
    // and a count of 0.
    BiometricUnitSchema* units = reinterpret_cast<BiometricUnitSchema*>(1);
    size_t count = 7;
    ASSERT_EQ(enumerate(kBiometricFactorFingerprint, &units, &count), kBiometricOk);
    EXPECT_EQ(units, nullptr);
    EXPECT_EQ(count, 0u);
    // A null pointer for either output is refused with BIOMETRIC_E_POINTER.
    EXPECT_EQ(enumerate(kBiometricFactorFingerprint, nullptr, &count), BIOMETRIC_E_POINTER);
    EXPECT_EQ(enumerate(kBiometricFactorFingerprint, &units, nullptr), BIOMETRIC_E_POINTER);

    p::PlugDevice(kSensor, true);
    p::PlugDevice(kKeyboard, false);
    p::PlugDevice(kOtherSensor, true);
    // Only the two sensors appear, each with its unit id, factor and instance id.
    ASSERT_EQ(enumerate(kBiometricFactorFingerprint, &units, &count), kBiometricOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(units[0].unitId, 1u);
    EXPECT_EQ(units[0].biometricFactor, uint32_t(kBiometricFactorFingerprint));
    EXPECT_EQ(std::u16string(units[0].deviceInstanceId), kSensor);
    EXPECT_EQ(units[1].unitId, 2u);
    EXPECT_EQ(std::u16string(units[1].deviceInstanceId), kOtherSensor);
    // The list is freed through the library's own release entry point.
    release(units);

    // Other factors (a face, 2) have no units here.
    ASSERT_EQ(enumerate(2, &units, &count), kBiometricOk);
    EXPECT_EQ(count, 0u);
}

TEST(Devices, PluggingTellsTheServicesThatRegistered) {
    TempMachineRoot root;
    const std::u16string listening = u"Listening", deaf = u"Deaf";
    // Two test services are installed; the second is started with "no-devices" and later records
    // no device events.
    const p::ServiceHandle first = InstallTestService(listening);
    const p::ServiceHandle second = InstallTestService(deaf);
    ASSERT_TRUE(p::StartService(first)) << p::LastError();
    ASSERT_TRUE(p::StartService(second, {u"no-devices"})) << p::LastError();
    ASSERT_TRUE(WaitForState(first, p::kServiceRunning));
    ASSERT_TRUE(WaitForState(second, p::kServiceRunning));
    // "running" is recorded after the registration.
    ASSERT_TRUE(WaitFor([&] { return RecordedEvents(root.root(), listening).size() == 1; }));

    // Only the registered service is told, so each call reports one.
    EXPECT_EQ(p::PlugDevice(kSensor, true), 1);
    EXPECT_EQ(p::RemoveDevice(kSensor), 1);
    StopAndWait(first);
    StopAndWait(second);
    // Once both services are stopped, nobody is told.
    EXPECT_EQ(p::PlugDevice(kKeyboard, false), 0) << "nobody runs";

    // The recorded events are narrow text. The listening service has the plug and removal events
    // carrying the id, between "running" and a final "1 0" line; the other service has only those
    // two lines.
    const std::string id = "USB\\VID_147E&PID_1002\\5&1A2B3C&0&1";
    EXPECT_EQ(
        RecordedEvents(root.root(), listening),
        (std::vector<std::string>{"running", "11 32768 id=" + id, "11 32772 id=" + id, "1 0"}));
    EXPECT_EQ(RecordedEvents(root.root(), deaf), (std::vector<std::string>{"running", "1 0"}));
}

}  // namespace
