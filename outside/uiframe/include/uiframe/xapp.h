#pragma once
// The UI application of a process: one per process, owning the QApplication when the process had
// none. Every window, message box and the automation channel need it.

#include <cstdint>

#include "uiframe/export.h"

class UIFRAME_API XApp {
public:
    // The instance, or null before InitInstance and after DeleteInstance.
    static XApp* GetInstance();
    // Makes the instance (and a QApplication when none exists) and starts the automation channel
    // when TARVOS_UI_AUTOMATION asks for it. Answers the instance; a second call answers the same.
    // Must run on the thread that is to run the windows.
    static XApp* InitInstance();
    // Ends the instance: closes its windows' automation channel and deletes the QApplication it
    // made. Safe to call when there is none.
    static void DeleteInstance();

    // Changes with every new instance, so that data loaded for an earlier instance is not mistaken
    // for the current one's.
    uint64_t Generation() const { return generation_; }

    XApp(const XApp&) = delete;
    XApp& operator=(const XApp&) = delete;
    ~XApp();

private:
    struct Token {
        explicit Token() = default;
    };

public:
    XApp(uint64_t generation, Token);

private:
    uint64_t generation_;
    bool ownsApplication_ = false;
};
