/*
 * Maps each key label to a registry root and path and opens keys with the access a caller needs.
 * LocationOf is the one place that turns labels into locations, and both the label overload of
 * OpenForQuery and OpenForSet start from its result. Every open failure becomes a thrown mapped
 * status through FailSystem.
 */
#include "registry_keys.h"

#include "error.h"
#include "hostenv/status.h"

namespace tarvos::hostenv {

namespace registry = platform::registry;

KeyLocation LocationOf(KeyLabel label) {
    using registry::Root;
    switch (label) {
        case KeyLabel::kUserSuite:
            return {Root::kCurrentUser, kSuiteKeyPath};
        case KeyLabel::kMachineSuite:
            return {Root::kLocalMachine, kSuiteKeyPath};
        case KeyLabel::kRun:
            return {Root::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"};
        case KeyLabel::kOptionPackIM:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\IM"};
        case KeyLabel::kOptionPackWebmail:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\Webmail"};
        case KeyLabel::kOptionPackWinmail:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\Winmail"};
        case KeyLabel::kOptionPackDTS:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\DTS"};
        case KeyLabel::kMarketing:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing"};
        case KeyLabel::kDesktopSearch:
            return {Root::kCurrentUser, u"SOFTWARE\\Google\\Google Desktop\\Preferences"};
        case KeyLabel::kNotify:
            return {Root::kCurrentUser, u"SOFTWARE\\Qarnco\\QTFNotify"};
        case KeyLabel::kFirewallList:
            return {Root::kLocalMachine,
                    u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy"
                    u"\\StandardProfile\\AuthorizedApplications\\List"};
    }
    // Reached only for a value outside the enumerators, such as a cast integer; Fail throws, so no
    // location is ever returned for it.
    Fail(HT_E_GENERAL);
}

registry::Key OpenForQuery(registry::Root root, std::u16string_view path) {
    registry::Key key;
    // Open fills the key passed by reference and answers 0 on success or a system error code.
    if (const uint32_t error = registry::Key::Open(root, path, registry::kQueryValue, key)) {
        FailSystem(error);
    }
    return key;
}

registry::Key OpenForQuery(KeyLabel label) {
    const KeyLocation location = LocationOf(label);
    return OpenForQuery(location.root, location.path);
}

registry::Key OpenForSet(KeyLabel label) {
    const KeyLocation location = LocationOf(label);
    registry::Key key;
    // The call used depends only on the label, and an error from either one throws the same way
    // below.
    const uint32_t error =
        label == KeyLabel::kFirewallList
            ? registry::Key::Create(location.root, location.path, registry::kAllAccess, key)
            : registry::Key::Open(location.root, location.path, registry::kSetValue, key);
    if (error != 0) FailSystem(error);
    return key;
}

}  // namespace tarvos::hostenv
