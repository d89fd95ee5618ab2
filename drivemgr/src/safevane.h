#pragma once
// Tells every top-level window of the session that the Coffer was mounted or shown: the
// registered message "Safevane" with both parameters 120.

namespace tarvos::drivemgr {

void BroadcastSafevane();

}  // namespace tarvos::drivemgr
