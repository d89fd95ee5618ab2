#pragma once
// The loaded layout and language texts of the process's UI application.

#include <string>
#include <string_view>

#include "uiframe/export.h"

class UIFRAME_API CFrameMgr {
public:
    // Loads the layout file and the language texts (Windows paths over the machine root; the
    // language path may be a ".lng" file or the language folder, where the user's language file
    // is taken). Needs XApp's instance. False, with nothing changed, when a file is missing,
    // unreadable or malformed; LastError tells why.
    static bool LoadFile(std::u16string_view layoutPath, std::u16string_view languagePath);
    // Why the last LoadFile failed (empty after a success).
    static std::string LastError();
    // Whether a frame of that name is loaded.
    static bool HasFrame(std::u16string_view frameName);
};

class UIFRAME_API CAgent {
public:
    // The language text of a key, valid until the next LoadFile or the end of the instance; null
    // when the process has no UI application, nothing is loaded or the key has no text.
    static const char16_t* GetLangStrByKey(std::u16string_view key);
    // The same text as a string of its own; empty where GetLangStrByKey gives null.
    static std::u16string LangText(std::u16string_view key);
};

// What a library needs before it shows one of the product's windows, for the object's life: the
// process's UI application (made here when the process has none, and ended with the object) and
// the product's layout and the user's language, loaded when the frame is not loaded yet.
class UIFRAME_API CProductUiSession {
public:
    explicit CProductUiSession(std::u16string_view frame);
    ~CProductUiSession();
    CProductUiSession(const CProductUiSession&) = delete;
    CProductUiSession& operator=(const CProductUiSession&) = delete;

    // False when there is no UI application or the layout could not be loaded.
    bool Ready() const { return ready_; }

private:
    bool ownApplication_ = false;
    bool ready_ = false;
};
