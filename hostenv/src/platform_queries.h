#pragma once
// Facts about the machine: the Windows version family and the bus of a drive.

#include <cstdint>

namespace tarvos::hostenv {

// 51 for Windows 5.1, 60 for 6.0, else 0.
int32_t WinFamily();
// Windows XP with service pack 1, or any later version.
bool IsXpSp1OrLater();
// Whether a letter names a drive of the machine.
bool IsKnownDrive(char16_t letter);
// Whether the drive sits on a USB bus.
bool IsOnUsbBus(char16_t letter);

}  // namespace tarvos::hostenv
