#pragma once
// The wizard's configuration "SetupWizardConfig.xml" in the product's configuration folder: the
// checks run before the wizard shows, its pages between the welcome and the finish page, and the
// actions run when it is finished. A key/text file read as the language files are:
//
//   B<n>Module, B<n>Proc                      before check n (the procedure answers 0 to stop)
//   P<n>Name                                  page n: language key of its name on the welcome page
//   P<n>Module, P<n>ShowProc, P<n>CheckProc, P<n>SaveProc   page n: its module and procedures
//   P<n>Requires                              page n: a file of the wizard's folder without which
//                                             the page is left out (e.g. a vendor's library)
//   F<n>Module, F<n>Proc                      finish action n
//
// n counts from 1; each kind ends at the first n whose keys are missing or empty (for pages, the
// name), and at most kMaxEntries of each kind are kept.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::setupwizard {

inline constexpr size_t kMaxEntries = 10;
inline constexpr char16_t kConfigFileName[] = u"SetupWizardConfig.xml";

// A module of the wizard's folder and one of its exports.
struct ModuleProc {
    std::u16string module;
    std::string proc;
};

struct WizardPage {
    std::u16string nameKey;
    std::u16string module;
    std::string showProc;
    std::string checkProc;
    std::string saveProc;
    std::u16string requiredFile;
};

struct WizardConfig {
    std::vector<ModuleProc> beforeChecks;
    std::vector<WizardPage> pages;
    std::vector<ModuleProc> finishActions;
};

// The configuration file of the product (Windows path); empty when it is missing.
std::u16string WizardConfigPath();

// Reads a configuration file (Windows path); nullopt when it cannot be read.
std::optional<WizardConfig> ReadWizardConfig(std::u16string_view path);

// Leaves out the pages whose required file is not in the folder.
void DropUnavailablePages(WizardConfig& config, const std::filesystem::path& moduleFolder);

}  // namespace tarvos::setupwizard
