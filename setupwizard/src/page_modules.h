#pragma once
// The page modules of the wizard's configuration, loaded from the wizard's own folder on first
// use and kept until the wizard ends, and the one-shot modules of the before checks and finish
// actions (loaded, called, freed).

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/module.h"
#include "wizard_config.h"

namespace tarvos::setupwizard {

// The folder modules are loaded from (the wizard executable's).
std::filesystem::path ModuleFolder();

// Runs the before checks in order: a module or procedure that cannot be found is skipped; false
// as soon as one answers 0.
bool RunBeforeChecks(const std::vector<ModuleProc>& checks, const std::filesystem::path& folder);
// Runs the finish actions in order; missing ones are skipped.
void RunFinishActions(const std::vector<ModuleProc>& actions, const std::filesystem::path& folder);

class PageModules {
public:
    PageModules(const std::vector<WizardPage>& pages, std::filesystem::path folder);

    // The module of page i (0-based), loaded on first use; null when it cannot be loaded.
    const platform::Module* Load(size_t page);
    // The module when it was loaded already, else null.
    const platform::Module* Loaded(size_t page) const;
    void FreeAll();

private:
    const std::vector<WizardPage>& pages_;
    std::filesystem::path folder_;
    std::array<std::optional<platform::Module>, kMaxEntries> modules_;
};

}  // namespace tarvos::setupwizard
