#include "initialisation.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "registry_keys.h"
#include "settings_items.h"
#include "settings_store.h"

namespace tarvos::hostenv {
namespace {

namespace registry = platform::registry;

constexpr uint32_t kVersionBytes = 260;
constexpr uint32_t kFirstSetupChars = 10;
// The suite's key is a few levels deep; a deeper tree is not the suite's and is not followed.
constexpr int kMaxCopyDepth = 16;
constexpr std::u16string_view kProductFolderValue = u"sSystemDir";

// A value as RegQueryValueEx would read it into a buffer of `bytes`; nullopt when it is missing
// or does not fit.
std::optional<registry::Value> ReadBounded(const registry::Key& key, std::u16string_view name,
                                           uint32_t bytes) {
    registry::Value value;
    if (key.QueryValue(name, value) != 0 || value.data.size() > bytes) return std::nullopt;
    return value;
}

// Brings the user's "Version" and "AboutVerInfo" up to the machine's when the versions differ.
void RefreshVersion() {
    registry::Key machine;
    registry::Key user;
    if (registry::Key::Open(registry::Root::kLocalMachine, kSuiteKeyPath, registry::kQueryValue,
                            machine) != 0 ||
        registry::Key::Open(registry::Root::kCurrentUser, kSuiteKeyPath, registry::kAllAccess,
                            user) != 0) {
        return;
    }
    const auto machineVersion = ReadBounded(machine, u"Version", kVersionBytes);
    const auto userVersion = ReadBounded(user, u"Version", kVersionBytes);
    if (!machineVersion || (userVersion && userVersion->type == machineVersion->type &&
                            userVersion->data == machineVersion->data)) {
        return;
    }
    if (user.SetValue(u"Version", machineVersion->type, machineVersion->data) != 0) return;
    registry::Value about;
    if (machine.QueryValue(u"AboutVerInfo", about) == 0) {
        user.SetValue(u"AboutVerInfo", about.type, about.data);
    }
}

void CopyTree(std::u16string_view path, int depth) {
    registry::Key from;
    if (registry::Key::Open(registry::Root::kLocalMachine, path, registry::kRead, from) != 0) {
        return;
    }
    registry::Key to;
    if (registry::Key::Create(registry::Root::kCurrentUser, path, registry::kAllAccess, to) != 0) {
        return;
    }
    std::vector<std::u16string> names;
    if (from.ValueNames(names) == 0) {
        for (const std::u16string& name : names) {
            if (depth == 0 && platform::EqualsIgnoringCase(name, kProductFolderValue)) continue;
            registry::Value value;
            if (from.QueryValue(name, value) == 0) to.SetValue(name, value.type, value.data);
        }
    }
    // Every account may write the machine's suite key; the product folder, which programs load
    // files from, is taken only as root set it.
    if (depth == 0) {
        if (const auto folder = registry::QueryRootString(path, kProductFolderValue)) {
            to.SetString(kProductFolderValue, *folder);
        }
    }
    if (depth >= kMaxCopyDepth) return;
    std::vector<std::u16string> subKeys;
    if (from.SubKeyNames(subKeys) != 0) return;
    for (const std::u16string& subKey : subKeys) {
        CopyTree(std::u16string(path) + u"\\" + subKey, depth + 1);
    }
}

}  // namespace

void RunInitialisation() noexcept {
    try {
        RefreshVersion();
    } catch (...) {
    }
    try {
        // A user who has never run the suite has no suite key yet: the read fails and the user gets
        // the machine's settings (the installation folder among them) as a start.
        ReadItemAnsiText(item::kFirstSetup, kFirstSetupChars);
    } catch (...) {
        try {
            registry::Key created;
            registry::Key::Create(registry::Root::kCurrentUser, kSuiteKeyPath, registry::kAllAccess,
                                  created);
            CopyTree(kSuiteKeyPath, 0);
        } catch (...) {
        }
    }
}

}  // namespace tarvos::hostenv
