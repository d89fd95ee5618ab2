#pragma once
// The description of a pending Coffer change ("trvCCPSD.ini"): keys of section [config] as
// "name=value" lines in UTF-8. Missing texts read as "NOTHING", missing numbers as their default.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tarvos::drivemgr {

inline constexpr char16_t kNothing[] = u"NOTHING";
inline constexpr int64_t kDefaultCapacity = 55;

// Manager modes.
enum ManagerMode : int32_t {
    kModeCreateOrAdopt = 1,
    kModeCreate = 2,
    kModeDelete = 3,
    kModeMove = 4,
    kModeResize = 5,
    kModeQuery = 6,
};

class ChangeDescription {
public:
    // Reads the file; an unreadable file reads as empty.
    static ChangeDescription Load(const std::filesystem::path& file);

    std::u16string Text(std::string_view key) const;
    int64_t Number(std::string_view key, int64_t fallback) const;
    void SetText(std::string_view key, std::u16string_view value);
    void SetNumber(std::string_view key, int64_t value);
    // The mode its Action names: "Create" 2, "Delete" 3, "Size" 5, anything else 4.
    int32_t Mode() const;
    // Writes the file; false on failure.
    bool Save(const std::filesystem::path& file) const;

private:
    std::map<std::string, std::u16string> values_;
};

}  // namespace tarvos::drivemgr
