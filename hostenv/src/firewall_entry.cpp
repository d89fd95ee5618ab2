/*
 * Builds an application's firewall entry: the path names the value, and the data appends
 * ":*:Enabled:" and the base name.
 */
#include "firewall_entry.h"

#include "platform/win_path.h"

namespace tarvos::hostenv {

FirewallEntry FirewallEntryFor(std::u16string_view applicationPath) {
    FirewallEntry entry;
    entry.valueName = applicationPath;
    entry.data = std::u16string(applicationPath) + u":*:Enabled:" +
                 platform::SplitPath(applicationPath).baseName;
    return entry;
}

}  // namespace tarvos::hostenv
