/*
 * Answers ProductUtility's questions about names, version, language and restart state, using fixed
 * names, machine settings and the running system.
 */
#include <fstream>

#include "language/language.h"
#include "paths/product_folders.h"
#include "produtil/product_utility.h"
#include "settings/suite_settings.h"

namespace {

// The kernel's identifier of the running boot; empty when it cannot be read.
std::u16string CurrentBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    // When the file cannot be opened, the read fails and the id stays empty; bytes are widened one
    // by one.
    std::getline(in, id);
    return std::u16string(id.begin(), id.end());
}

}  // namespace

std::u16string ProductUtility::GetName(int type, bool withVersion) {
    std::u16string name;
    switch (type) {
        case kProductName:
            name = u"Tarvos";
            break;
        case kMakerName:
            name = u"Qarnco";
            break;
        case kFamilyName:
            name = u"Vinterra";
            break;
        default:
            return {};
    }
    if (withVersion) {
        // The version is appended only when it is set, giving "Tarvos", a space and the version.
        if (const auto version = GetVersion(); !version.empty()) name += u" " + version;
    }
    return name;
}

std::u16string ProductUtility::GetUserDefaultLang() {
    const std::u16string requested = produtil::RequestedLanguage();
    const auto folder = produtil::FolderOfType(kLanguageFolder);
    // The requested language is used only when its .lng file exists in the language folder;
    // otherwise the result is English.
    if (folder && produtil::PathExists(*folder + requested + u".lng")) return requested;
    return std::u16string(produtil::kDefaultLanguage);
}

std::u16string ProductUtility::GetVersion() {
    return produtil::MachineString(u"Version").value_or(std::u16string());
}

bool ProductUtility::IsReBootAfterInstall(bool /*flag*/) {
    const auto pending = produtil::MachineString(u"RebootPendingBootId");
    // With no recorded boot id the answer is true; otherwise it is true once the machine runs a
    // boot other than the recorded one.
    if (!pending || pending->empty()) return true;
    return *pending != CurrentBootId();
}

int ProductUtility::GetPBAState() {
    return 0;
}
