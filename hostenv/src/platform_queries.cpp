/*
 * Answers questions about the machine from the platform layer. The Windows version is reduced
 * either to a family code or to a version-and-service-pack test. Drive lookups go by letter, with
 * lower-case letters taken as upper case.
 */
#include "platform_queries.h"

#include "hostenv/status.h"
#include "platform/system_info.h"
#include "platform/win_path.h"

namespace tarvos::hostenv {

int32_t WinFamily() {
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    if (version.major == 5 && version.minor == 1) return HT_FAMILY_XP;
    if (version.major == 6 && version.minor == 0) return HT_FAMILY_VISTA;
    return HT_FAMILY_OTHER;
}

bool IsXpSp1OrLater() {
    // Every version after 5.1 counts, whatever its service pack; 5.1 needs service pack 1.
    const platform::WindowsVersion v = platform::GetWindowsVersion();
    // Example: 6.0 answers true at this first test, 5.2 at the minor test, and 5.1 with service
    // pack 0 false.
    if (v.major != 5) return v.major > 5;
    if (v.minor != 1) return v.minor > 1;
    return v.servicePackMajor >= 1;
}

namespace {

char16_t Upper(char16_t letter) {
    return letter >= u'a' && letter <= u'z' ? char16_t(letter - u'a' + u'A') : letter;
}

}  // namespace

bool IsKnownDrive(char16_t letter) {
    letter = Upper(letter);
    // Letters outside A..Z are rejected before any lookup is made.
    return letter >= u'A' && letter <= u'Z' && platform::FindDrive(letter).has_value();
}

bool IsOnUsbBus(char16_t letter) {
    // Unlike IsKnownDrive, there is no range check here: any character reaches the platform after
    // case folding.
    return platform::IsUsbDrive(Upper(letter));
}

}  // namespace tarvos::hostenv
