#pragma once
// UiFrame.dll and UiFrameUtil.dll export their classes whole (members, type information, vtables),
// so that front ends derive their windows from XWnd and CEventSink across the module boundary.

#define UIFRAME_API __attribute__((visibility("default")))
