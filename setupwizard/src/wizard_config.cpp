/*
 * Builds a WizardConfig from a key/text file read through the language-file reader. Each key is
 * composed from a kind letter, a 1-based number and a suffix, such as "P3Module". The before
 * checks, finish actions and pages are read as separate lists, and each list stops at its first
 * gap. DropUnavailablePages then filters the pages against files in the module folder.
 */
#include "wizard_config.h"

#include "platform/text.h"
#include "produtil/mui_impl.h"
#include "produtil/product_utility.h"

namespace tarvos::setupwizard {
namespace {

// The text of "<kind><n><suffix>", empty when the key is missing.
std::u16string Entry(const CMuiImpl& file, char kind, size_t n, std::string_view suffix) {
    const std::u16string key =
        platform::Utf8ToWide(std::string(1, kind) + std::to_string(n) + std::string(suffix));
    const char16_t* text = file.GetLangStrByKey(key);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Procedure names are looked up as the ANSI names the modules export.
std::string ProcName(const std::u16string& text) {
    return platform::WideToAnsi(text);
}

std::vector<ModuleProc> ReadModuleProcs(const CMuiImpl& file, char kind) {
    std::vector<ModuleProc> entries;
    for (size_t n = 1; n <= kMaxEntries; ++n) {
        ModuleProc entry{Entry(file, kind, n, "Module"), ProcName(Entry(file, kind, n, "Proc"))};
        // An entry needs both keys. For example, if B1 and B2 are complete but B3Proc is missing,
        // two checks are read, and B4 onward is ignored even when present.
        if (entry.module.empty() || entry.proc.empty()) break;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::u16string WizardConfigPath() {
    return ProductUtility::GetPath(ProductUtility::kConfigFolder, kConfigFileName);
}

std::optional<WizardConfig> ReadWizardConfig(std::u16string_view path) {
    CMuiImpl file;
    if (path.empty() || !file.ResetLangFile(path)) return std::nullopt;
    WizardConfig config;
    config.beforeChecks = ReadModuleProcs(file, 'B');
    config.finishActions = ReadModuleProcs(file, 'F');
    for (size_t n = 1; n <= kMaxEntries; ++n) {
        WizardPage page;
        page.nameKey = Entry(file, 'P', n, "Name");
        // Only the name ends the page list; a page that has a name but an empty module or
        // procedure name is still kept.
        if (page.nameKey.empty()) break;
        page.module = Entry(file, 'P', n, "Module");
        page.showProc = ProcName(Entry(file, 'P', n, "ShowProc"));
        page.checkProc = ProcName(Entry(file, 'P', n, "CheckProc"));
        page.saveProc = ProcName(Entry(file, 'P', n, "SaveProc"));
        page.requiredFile = Entry(file, 'P', n, "Requires");
        config.pages.push_back(std::move(page));
    }
    return config;
}

void DropUnavailablePages(WizardConfig& config, const std::filesystem::path& moduleFolder) {
    std::erase_if(config.pages, [&moduleFolder](const WizardPage& page) {
        std::error_code error;
        // A page without a Requires entry is always kept. An error while checking for the file
        // counts as the file being absent.
        return !page.requiredFile.empty() &&
               !std::filesystem::exists(moduleFolder / platform::WideToUtf8(page.requiredFile),
                                        error);
    });
}

}  // namespace tarvos::setupwizard
