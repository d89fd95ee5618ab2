#pragma once
// Where activation finds a class's server: "Software\Classes\CLSID\{clsid}\<kind>" of
// HKEY_CURRENT_USER first, then HKEY_LOCAL_MACHINE.

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/registry.h"
#include "platform/win_error.h"

namespace tarvos::platform::com::detail {

// The default value of the class's "LocalServer32" or "InprocServer32" key; nullopt when neither
// hive has a non-empty one.
inline std::optional<std::u16string> RegisteredServerValue(const Guid& clsid,
                                                           std::u16string_view kind) {
    const std::u16string path =
        u"Software\\Classes\\CLSID\\" + FormatGuid(clsid) + u"\\" + std::u16string(kind);
    for (const auto root : {registry::Root::kCurrentUser, registry::Root::kLocalMachine}) {
        registry::Key key;
        if (registry::Key::Open(root, path, registry::kQueryValue, key) != kErrorSuccess) {
            continue;
        }
        if (auto value = key.GetString(u""); value && !value->empty()) return value;
    }
    return std::nullopt;
}

}  // namespace tarvos::platform::com::detail
