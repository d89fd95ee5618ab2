#pragma once
// AboutPane: the product's About window and one-call entry points for the help, the maker's web
// pages (web site, online support, what's new), the product update and the title of the tray's
// what's-new item. The front ends call them by name through their configuration files.

#include <cstdint>
#include <string>
#include <string_view>

#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

#define ABOUTPANE_API __attribute__((visibility("default")))

// The About window ("About" in the layout): version, product name, copyright, the web site.
class ABOUTPANE_API CAboutMainView : public XWnd, public CEventSink {
public:
    CAboutMainView();
    ~CAboutMainView() override;
    CAboutMainView(const CAboutMainView&) = delete;
    CAboutMainView& operator=(const CAboutMainView&) = delete;

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;

    void OnOKClick();
    long OnCreate();
    void OnDestroy();
    void OnWebsite();

    // The text of "Version_Status": the product's version, or the built-in one when the product
    // has none.
    static std::u16string VersionText(std::u16string_view productVersion);
};

extern "C" {
// Shows the About window modally.
ABOUTPANE_API void About_Show(void);
// Opens the product help at the topic "Overview"; whether the help was opened.
ABOUTPANE_API bool OpenHelp(void);
// Open the maker's pages in the desktop's browser: online support (102), what's new (702).
ABOUTPANE_API void OnlineSupport(void);
ABOUTPANE_API void WhatIsNew_Console(void);
ABOUTPANE_API int32_t WhatIsNew_TSR(void);  // always 0
// Starts the product update for the product family "Vinterra".
ABOUTPANE_API void LiveUpdate(void);
// Copies the language text "what_is_new" into the buffer (cut to size - 1 characters and
// terminated) and answers the characters copied; 0, with the buffer untouched, when the process
// has no UI application, the key has no text or the buffer is null or empty.
ABOUTPANE_API int32_t WhatIsNew_TSR_Title(char16_t* buffer, int32_t size);
}
