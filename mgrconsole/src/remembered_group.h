#pragma once
// The group that was open when the console last closed: table "ApConfig" (ApName, ApTag) of the
// account's product database, under the name "VX_Console". Values go in as bound parameters.

namespace tarvos::mgrconsole {

// The remembered group 1..5; 1 when none is stored, the value is out of range or the database
// cannot be read.
int ReadRememberedGroup();

// Stores the open group (0 = none is open, stored as 1); a number above 5 is not stored. Database
// failures are ignored.
void StoreRememberedGroup(int group);

}  // namespace tarvos::mgrconsole
