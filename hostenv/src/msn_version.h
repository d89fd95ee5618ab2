#pragma once
// Setting item 12: the product version of the installed MSN Messenger, refreshed from its program
// file before every read of the item.

namespace tarvos::hostenv {

// Reads the messenger's folder from the machine registry, the product version from
// "msnmsgr.exe" there, and writes it to item 12. A missing registry value or file fails with the
// mapped error; a file without a readable version resource with 3001.
void RefreshMsnVersion();

}  // namespace tarvos::hostenv
