#pragma once
// The firewall's authorised-application entry written for setting item 29.

#include <string>
#include <string_view>

namespace tarvos::hostenv {

struct FirewallEntry {
    std::u16string valueName;  // the application's full path
    std::u16string data;       // "<path>:*:Enabled:<file name without extension>"
};

FirewallEntry FirewallEntryFor(std::u16string_view applicationPath);

}  // namespace tarvos::hostenv
