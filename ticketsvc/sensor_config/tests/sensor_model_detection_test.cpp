/*
 * Tests sensor model detection end to end against a temporary machine root. Each test writes a
 * configuration file and runs DetectSensorModel, with hooks standing for the device list, the
 * library loader and the trace. It then reads back what was written under the two registry keys. A
 * usable default record publishes its model to the model key, kVinterraKeyPath; otherwise the
 * suite key gets "Unknown". A present device whose configured library loads then replaces the
 * model.
 */
#include "sensor_config/sensor_model_detection.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win_path.h"
#include "sensor_config/sensor_config_path.h"
#include "testing/temp_machine_root.h"

namespace tarvos::ticketsvc {
namespace {

namespace registry = platform::registry;

// Narrows each UTF-16 unit to one char; right only for the ASCII text these tests use.
std::string Utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// One configured sensor as it appears in the file.
struct SensorEntry {
    // Written into the file as attribute values without escaping; "USB\\VID_0001&PID_0001"
    // survives because the parser keeps an '&' that does not start a full entity.
    std::string pid, dll, type, defaultType;
};

// Numbers entries from 1 with the I<n> keys the record reader asks for; no entries give an empty
// TEXT element.
std::string ConfigFile(const std::vector<SensorEntry>& sensors) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TEXT>\n";
    int index = 1;
    for (const SensorEntry& sensor : sensors) {
        const std::string prefix = "  <Item keyname=\"I" + std::to_string(index++);
        xml += prefix + "SensorPid\" value=\"" + sensor.pid + "\"/>\n";
        xml += prefix + "DllName\" value=\"" + sensor.dll + "\"/>\n";
        xml += prefix + "SensorType\" value=\"" + sensor.type + "\"/>\n";
        xml += prefix + "DefaultType\" value=\"" + sensor.defaultType + "\"/>\n";
    }
    return xml + "</TEXT>\n";
}

// A fresh machine with the configuration file at its place and, unless a test removes them, both
// keys the sensor model is published under.
class SensorModelDetection : public ::testing::Test {
protected:
    SensorModelDetection() {
        CreateKey(kVinterraKeyPath);
        CreateKey(kSuiteKeyPath);
        hooks_.trace = [this](std::string_view line) { trace_.emplace_back(line); };
        // Records every name probed and reports success only for names beginning with "ok", so
        // "missing.dll" fails and "ok-three.dll" loads.
        hooks_.loadLibrary = [this](std::u16string_view name) {
            probed_.emplace_back(name);
            return name.starts_with(u"ok");
        };
    }

    static void CreateKey(std::u16string_view path) {
        registry::Key key;
        ASSERT_EQ(registry::Key::Create(registry::Root::kLocalMachine, path,
                                        registry::kAllAccess | registry::kView32, key),
                  0u);
    }

    static void DeleteKey(std::u16string_view path) {
        ASSERT_EQ(registry::DeleteTree(registry::Root::kLocalMachine, path, registry::kView32), 0u);
    }

    // nullopt when the key cannot be opened; a view of 0 reads without the 32-bit flag, to see
    // where a value really landed.
    static std::optional<std::u16string> Published(std::u16string_view path,
                                                   uint32_t view = registry::kView32) {
        registry::Key key;
        if (registry::Key::Open(registry::Root::kLocalMachine, path, registry::kRead | view, key) !=
            0) {
            return std::nullopt;
        }
        return key.GetString(kSensorTypeValueName);
    }

    void Detect(const std::vector<SensorEntry>& sensors) {
        // The Windows path of the configuration is mapped into the temporary root for writing, and
        // detection is given the Windows path.
        testing::WriteFileBytes(platform::ToHostPath(SensorConfigFilePath()), ConfigFile(sensors));
        DetectSensorModel(SensorConfigFilePath(), hooks_);
    }

    void PresentDevices(std::vector<std::u16string> ids) {
        // Captures ids by value, so the hook keeps its own copy.
        hooks_.presentUsbInstanceIds = [ids] { return ids; };
    }

    testing::TempMachineRoot machine_;
    SensorDetectionHooks hooks_;
    std::vector<std::string> trace_;
    std::vector<std::u16string> probed_;
};

TEST_F(SensorModelDetection, ConfigurationFileLivesInCommonFiles) {
    EXPECT_EQ(CommonProgramFilesFolder(), u"C:\\Program Files\\Common Files");
    EXPECT_EQ(SensorConfigFilePath(),
              u"C:\\Program Files\\Common Files\\Qarnco\\Services\\QarnSensorConfig.xml");
    // The file does not exist until Detect writes it.
    EXPECT_FALSE(SensorConfigFileExists());
    Detect({});
    EXPECT_TRUE(SensorConfigFileExists());
}

TEST_F(SensorModelDetection, LoadableDefaultLibraryPublishesItsModel) {
    // The real probe, loading the stand-in vendor library from the program's folder.
    hooks_.loadLibrary = LoadLibraryFromProductFolder;
    Detect({{"USB\\VID_0001", Utf8(VENDOR_FIXTURE_NAME), "Vinterra 3000", "1"}});
    EXPECT_EQ(Published(kVinterraKeyPath), u"Vinterra 3000");
    // A usable default leaves the suite key without a value.
    EXPECT_EQ(Published(kSuiteKeyPath), std::nullopt);
    // Only in the 32-bit view.
    EXPECT_EQ(Published(u"Software\\WOW6432Node\\Qarnco Vinterra", 0), u"Vinterra 3000");
    // The value is found under the redirected path when read natively, and not under the plain
    // path.
    EXPECT_EQ(Published(kVinterraKeyPath, 0), std::nullopt);
}

TEST_F(SensorModelDetection, WithoutAUsableDefaultTheModelIsUnknown) {
    // Each case fails at a different step: the load, an empty library name, an empty model that
    // PublishSensorType refuses, a DefaultType other than 1, and no records at all.
    const std::pair<const char*, std::vector<SensorEntry>> cases[] = {
        {"library does not load", {{"USB\\VID_0001", "missing.dll", "Model", "1"}}},
        {"no library named", {{"USB\\VID_0001", "", "Model", "1"}}},
        {"no model name to write", {{"USB\\VID_0001", "ok.dll", "", "1"}}},
        {"no default record", {{"USB\\VID_0001", "ok.dll", "Model", "0"}}},
        {"no records", {}},
    };
    for (const auto& [what, sensors] : cases) {
        SCOPED_TRACE(what);
        // Recreating the suite key drops the previous case's "Unknown", so each case must write it
        // anew.
        DeleteKey(kSuiteKeyPath);
        CreateKey(kSuiteKeyPath);
        Detect(sensors);
        EXPECT_EQ(Published(kSuiteKeyPath), u"Unknown");
        EXPECT_EQ(Published(kVinterraKeyPath), std::nullopt);
    }
}

TEST_F(SensorModelDetection, AMissingVinterraKeyFallsBackToUnknown) {
    // Publishing to a missing key fails, which also counts as no usable default.
    DeleteKey(kVinterraKeyPath);
    Detect({{"USB\\VID_0001", "ok.dll", "Model", "1"}});
    EXPECT_EQ(Published(kSuiteKeyPath), u"Unknown");
}

TEST_F(SensorModelDetection, MissingKeysAreNeverCreated) {
    DeleteKey(kVinterraKeyPath);
    DeleteKey(kSuiteKeyPath);
    PresentDevices({u"USB\\VID_0001&PID_0001\\5&1"});
    // The device is present and its library loads, yet neither key is made.
    Detect({{"USB\\VID_0001&PID_0001", "ok.dll", "Model", "1"}});
    registry::Key key;
    for (std::u16string_view path : {kVinterraKeyPath, kSuiteKeyPath}) {
        EXPECT_NE(registry::Key::Open(registry::Root::kLocalMachine, path,
                                      registry::kRead | registry::kView32, key),
                  0u);
    }
}

TEST(SensorPid, MatchesOverTheFirst21CharactersIgnoringCase) {
    const std::u16string_view configured = u"USB\\VID_147E&PID_2016";  // 21 characters
    ASSERT_EQ(configured.size(), kSensorPidChars);
    // Both strings are compared on at most their first 21 characters, ignoring case: a longer
    // configured PID such as the one ending in "&MI_00" matches on its first 21, while a PID
    // shorter than 21 must match the whole id, so "USB\\VID_147E" fails against a 21-character id.
    const struct {
        std::u16string_view pid, instanceId;
        bool matches;
    } cases[] = {
        {configured, u"USB\\VID_147E&PID_2016", true},
        {configured, u"USB\\VID_147E&PID_2016\\6&2F1A&0&2", true},
        {configured, u"usb\\vid_147e&pid_2016\\X", true},
        {u"USB\\VID_147E&PID_2016&MI_00", u"USB\\VID_147E&PID_2016\\1", true},
        {configured, u"USB\\VID_147E&PID_2017\\1", false},
        {configured, u"USB\\VID_147E&PID_201", false},
        {u"USB\\VID_147E", u"USB\\VID_147E", true},
        {u"USB\\VID_147E", u"usb\\vid_147e", true},
        {u"USB\\VID_147E", u"USB\\VID_147E&PID_2016", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SensorPidMatches(c.pid, c.instanceId), c.matches)
            << Utf8(c.pid) << " / " << Utf8(c.instanceId);
    }
}

TEST_F(SensorModelDetection, APresentConfiguredSensorWithItsLibraryIsPublished) {
    PresentDevices({
        u"USB\\ROOT_HUB30\\4&1",
        u"USB\\VID_0003&PID_0003\\7&3",
        u"usb\\vid_0002&pid_0002\\7&2",
        u"USB\\VID_0001&PID_0001\\7&1",
    });
    // Record 1 is not present and is never probed, though its name would load; record 2 is
    // present, matched ignoring case, but its library fails; record 3 loads and ends the search,
    // so record 4 is never tried.
    Detect({
        {"USB\\VID_0009&PID_0009", "ok-absent.dll", "Absent", "0"},
        {"USB\\VID_0002&PID_0002", "missing.dll", "NoLibrary", "0"},
        {"USB\\VID_0003&PID_0003", "ok-three.dll", "Three", "0"},
        {"USB\\VID_0001&PID_0001", "ok-one.dll", "One", "0"},
    });
    // File order decides, not device order; a record whose library does not load is passed over.
    EXPECT_EQ(Published(kVinterraKeyPath), u"Three");
    // No record is marked 1, so there is no default and the suite key gets "Unknown".
    EXPECT_EQ(Published(kSuiteKeyPath), u"Unknown");
    EXPECT_EQ(probed_, (std::vector<std::u16string>{u"missing.dll", u"ok-three.dll"}));
}

TEST_F(SensorModelDetection, APresentSensorOverridesTheDefaultModel) {
    PresentDevices({u"USB\\VID_0002&PID_0002\\1"});
    Detect({
        {"USB\\VID_0001&PID_0001", "ok-one.dll", "One", "1"},
        {"USB\\VID_0002&PID_0002", "ok-two.dll", "Two", "0"},
    });
    // The default One is published first and then replaced by the present sensor.
    EXPECT_EQ(Published(kVinterraKeyPath), u"Two");
    EXPECT_EQ(Published(kSuiteKeyPath), std::nullopt);
}

TEST_F(SensorModelDetection, ReportsProgressOfTheDeviceSearch) {
    PresentDevices({u"USB\\VID_0001&PID_0001\\1", u"", u"USB\\VID_0002"});
    Detect({{"USB\\VID_0005", "ok.dll", "Five", "0"}});
    // One success line for each id returned; the empty id adds a "find no device" line, and
    // running out of ids logs the fail line before the finish line. No configured PID matches any
    // id here.
    EXPECT_EQ(trace_, (std::vector<std::string>{
                          "SetupDiEnumDeviceInfo success",
                          "SetupDiEnumDeviceInfo success",
                          "SetupDiGetDeviceInstanceId find no device",
                          "SetupDiEnumDeviceInfo success",
                          "SetupDiEnumDeviceInfo fail",
                          "SearchFpDevices finish",
                      }));
}

TEST_F(SensorModelDetection, AnUnreadableConfigurationDoesNothing) {
    PresentDevices({u"USB\\VID_0001&PID_0001\\1"});
    DetectSensorModel(SensorConfigFilePath(), hooks_);
    // The first run finds no file; this one parses, but TEXT has no xml element around it, which
    // the list refuses.
    testing::WriteFileBytes(platform::ToHostPath(SensorConfigFilePath()), "<TEXT><Item></TEXT>");
    DetectSensorModel(SensorConfigFilePath(), hooks_);
    // Neither run reaches the device search, the loader or the registry.
    EXPECT_TRUE(trace_.empty());
    EXPECT_TRUE(probed_.empty());
    EXPECT_EQ(Published(kVinterraKeyPath), std::nullopt);
    EXPECT_EQ(Published(kSuiteKeyPath), std::nullopt);
}

TEST_F(SensorModelDetection, FailuresInsideDetectionEndItQuietly) {
    hooks_.presentUsbInstanceIds = []() -> std::vector<std::u16string> {
        throw std::runtime_error("device enumeration failed");
    };
    // The default is published before the device search fails.
    EXPECT_NO_THROW(Detect({{"USB\\VID_0001", "ok.dll", "One", "1"}}));
    EXPECT_EQ(Published(kVinterraKeyPath), u"One");

    // The second run fails at the loader, so the value from the first run stays.
    hooks_.loadLibrary = [](std::u16string_view) -> bool { throw std::bad_alloc(); };
    EXPECT_NO_THROW(Detect({{"USB\\VID_0001", "ok.dll", "Two", "1"}}));
    EXPECT_EQ(Published(kVinterraKeyPath), u"One");
}

}  // namespace
}  // namespace tarvos::ticketsvc
