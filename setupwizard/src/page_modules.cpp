/*
 * Loads wizard modules by name from one folder. Before checks and finish actions are loaded,
 * called once through their configured export and dropped at the end of each loop step. Page
 * modules are cached by page index in a fixed array until FreeAll. A module or export that cannot
 * be found is skipped rather than reported.
 */
#include "page_modules.h"

#include "page_contract.h"
#include "platform/text.h"

namespace tarvos::setupwizard {
namespace fs = std::filesystem;

fs::path ModuleFolder() {
    // When the platform cannot find the folder of the code holding this function, the result is an
    // empty path, so joining a module name gives just the bare file name.
    return platform::ModuleFolder(&ModuleFolder).value_or(fs::path());
}

namespace {

platform::Module LoadFrom(const fs::path& folder, const std::u16string& module) {
    return platform::Module::Load(folder / platform::WideToUtf8(module));
}

}  // namespace

bool RunBeforeChecks(const std::vector<ModuleProc>& checks, const fs::path& folder) {
    for (const ModuleProc& check : checks) {
        const platform::Module module = LoadFrom(folder, check.module);
        if (!module) continue;
        auto* proc = module.EntryAs<BeforeCheckProc>(check.proc.c_str());
        // A check whose procedure is missing counts as passed, and the first answer of 0 ends the
        // loop, so later checks never run.
        if (proc != nullptr && proc() == 0) return false;
    }
    return true;
}

void RunFinishActions(const std::vector<ModuleProc>& actions, const fs::path& folder) {
    for (const ModuleProc& action : actions) {
        const platform::Module module = LoadFrom(folder, action.module);
        if (!module) continue;
        if (auto* proc = module.EntryAs<FinishActionProc>(action.proc.c_str())) proc();
    }
}

PageModules::PageModules(const std::vector<WizardPage>& pages, fs::path folder)
    : pages_(pages), folder_(std::move(folder)) {}

const platform::Module* PageModules::Load(size_t page) {
    // modules_ has kMaxEntries slots, so a page past that limit, or past the configured list, gets
    // null without any load attempt.
    if (page >= pages_.size() || page >= modules_.size()) return nullptr;
    if (!modules_[page]) {
        platform::Module module = LoadFrom(folder_, pages_[page].module);
        // A failed load leaves the slot empty, so the next call tries again.
        if (!module) return nullptr;
        modules_[page].emplace(std::move(module));
    }
    return &*modules_[page];
}

const platform::Module* PageModules::Loaded(size_t page) const {
    return page < modules_.size() && modules_[page] ? &*modules_[page] : nullptr;
}

void PageModules::FreeAll() {
    for (auto& module : modules_)
        module.reset();
}

}  // namespace tarvos::setupwizard
