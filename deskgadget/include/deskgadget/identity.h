#pragma once
// DeskGadget.dll's control as its container and page script know it: the class and its ProgID,
// the members of its dispatch interface and the events it fires.

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

namespace tarvos::deskgadget {

namespace com = platform::com;

inline constexpr com::Guid kControlClsid = com::MakeGuid("{945BDE64-9621-4618-B221-CE62A2BB0620}");
inline constexpr char16_t kControlProgId[] = u"QARNGADGET.QarnGadgetActiveCtrl";
inline constexpr com::Guid kDispatchIid = com::MakeGuid("{485C9AF3-2CC6-42C5-A948-3FEB30C9734C}");
inline constexpr com::Guid kEventsIid = com::MakeGuid("{172E151B-F540-43CC-8E47-1997BA6DC337}");
inline constexpr com::Guid kTypeLibId = com::MakeGuid("{ABD530B1-A06B-4449-96F3-9E2DD32655F9}");
inline constexpr com::Guid kPropPageClsid = com::MakeGuid("{751C4BF2-6A09-448E-BF82-566502936DAB}");
inline constexpr char16_t kPropPageProgId[] = u"QARNGADGET.QarnGadgetPropPage.1";

// Members of the dispatch interface. Results: VARIANT_BOOL and 16-bit answers as Int32.
enum Member : com::DISPID {
    kOpenPSD = 1,
    kClosePSD = 2,
    kMoveFilesToPSD = 3,
    kEncrypt = 4,
    kDecrypt = 5,
    kGetPSDState = 6,
    kGetPSDUsedSpace = 7,
    kOpenPSDExplore = 8,
    kShowErrMsg = 9,
    kOpenMGCsl = 10,
    kInitilize = 11,
    kTrackUIClick = 12,
    kTrackUIClick2 = 13,
    kIsGuestUser = 14,
};

// Events: OnDrapEnter(keyState, x, y), OnDrapOver(keyState, x, y), OnDrop(x, y), the others
// without arguments.
enum Event : com::DISPID {
    kOnDrapEnter = 1,
    kOnDrapOver = 2,
    kOnDrop = 3,
    kOnDrapLeave = 4,
    kOnPSDUsedSpaceChanged = 5,
    kOnPSDStateChanged = 6,
    kOnClose = 7,
};

// The timer the control polls the Coffer's state with, and its period.
inline constexpr uint32_t kPollTimer = 47;
inline constexpr uint32_t kPollPeriodMs = 5000;

}  // namespace tarvos::deskgadget
