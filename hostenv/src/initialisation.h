#pragma once
// What the library does when a process loads it: bring the user's suite key up to the machine's
// product version, and give a user without a suite key a copy of the machine's.

namespace tarvos::hostenv {

// Never throws; missing keys simply leave less to do.
void RunInitialisation() noexcept;

}  // namespace tarvos::hostenv
