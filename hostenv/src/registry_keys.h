#pragma once
// The registry keys the settings and queries live in, and how the library opens them.

#include <string_view>

#include "platform/registry.h"

namespace tarvos::hostenv {

enum class KeyLabel {
    kUserSuite,
    kMachineSuite,
    kRun,
    kOptionPackIM,
    kOptionPackWebmail,
    kOptionPackWinmail,
    kOptionPackDTS,
    kMarketing,
    kDesktopSearch,
    kNotify,
    kFirewallList,
};

struct KeyLocation {
    platform::registry::Root root;
    std::u16string_view path;
};

inline constexpr std::u16string_view kSuiteKeyPath = u"Software\\Qarnco Tarvos";

KeyLocation LocationOf(KeyLabel label);

// Opens a key with query-value access only; a failure throws its mapped status (3004 when missing).
platform::registry::Key OpenForQuery(KeyLabel label);
platform::registry::Key OpenForQuery(platform::registry::Root root, std::u16string_view path);
// Opens a key with set-value access only; the firewall list is created (full access) when missing.
platform::registry::Key OpenForSet(KeyLabel label);

}  // namespace tarvos::hostenv
