#pragma once
// KEY_INIT: the key text shared with the vendor's cipher, a setting of the vendor's installation.

namespace tarvos::fplink {

// The buffer KEY_INIT points to (its address is a constant, so KEY_INIT needs no code at load and
// every module that reads KEY_INIT sees the same buffer).
extern char g_keyInitText[33];

// The text KEY_INIT points to: a buffer of 33 characters that RefreshKeyInit fills from the
// vendor's installation before each use of the cipher (empty when the vendor is not installed).
// Loading the library reads nothing.
const char* KeyInitText();
// Reads the setting again (the machine root may have changed since the library was loaded).
void RefreshKeyInit();

}  // namespace tarvos::fplink
