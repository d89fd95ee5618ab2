#pragma once
// A fresh machine root for one test: a temporary folder with the default drive table (C: under the
// root, Z: at /), pinned as this process's root and removed afterwards.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::testing {

class TempMachineRoot {
public:
    TempMachineRoot();
    ~TempMachineRoot();
    TempMachineRoot(const TempMachineRoot&) = delete;
    TempMachineRoot& operator=(const TempMachineRoot&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The host folder of C:\ .
    std::filesystem::path driveC() const { return root_ / "drive_c"; }
    // A scratch folder under C:\ with its Windows path.
    std::filesystem::path work() const { return driveC() / "work"; }
    std::u16string workWin() const { return u"C:\\work"; }

    void WriteMachineSetting(const std::string& name, const std::string& value) const;
    // Makes a host folder the product folder of the machine and of the calling account (HKLM and
    // HKCU "Software\Qarnco Tarvos" sSystemDir), as set-up records it. The drive table must hold
    // the folder (e.g. Z: at /). Throws std::runtime_error when the registry refuses.
    void SetProductFolder(const std::filesystem::path& hostFolder) const;

private:
    std::filesystem::path root_;
};

// Records a host folder as the product folder of the machine and of the calling account (HKLM and
// HKCU "Software\Qarnco Tarvos" sSystemDir), as set-up does. Throws std::runtime_error when the
// registry refuses.
void RecordProductFolder(const std::filesystem::path& hostFolder);

// Writes bytes to a host file, creating folders on the way.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes a /bin/sh script with that body, executable by everyone, creating folders on the way.
void WriteShellScript(const std::filesystem::path& path, std::string_view body);

// The calling user's language for the product's windows (HKCU "Software\Qarnco Tarvos"
// Language), e.g. "German".
void SetUserLanguage(std::u16string_view language);

}  // namespace tarvos::testing
