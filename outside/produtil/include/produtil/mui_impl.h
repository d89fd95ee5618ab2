#pragma once
// Key/text files: the suite's language files ("<language>.lng") and the configuration files read
// the same way (tray, console, wizard).
//
// Format: UTF-8 text (a UTF-16LE file with its byte-order mark is read too), one "key=text" per
// line; the key is trimmed, the text is kept as written up to the end of the line. Blank lines and
// lines starting with '#' are skipped, as are lines without '='. A later line for a key replaces
// an earlier one. In a language file ("*.lng") "\n" in a text is a line break, "\t" a tab and
// "\\" a backslash; configuration files keep their texts as written (they hold paths).
//
// A language file other than English ("*.lng" beside an "English.lng") is read over the English
// file, so a text the translation lacks comes in English.

#include <string>
#include <string_view>
#include <unordered_map>

#include "produtil/export.h"

class PRODUTIL_API CMuiImpl {
public:
    CMuiImpl() = default;

    // Loads a file (Windows path), dropping what was loaded before. False when the file cannot be
    // read; nothing is loaded then.
    bool ResetLangFile(std::u16string_view path);

    // The text of a key, valid until the next ResetLangFile or Release; null when missing.
    const char16_t* GetLangStrByKey(std::u16string_view key) const;

    // Drops the loaded texts. The flag is accepted for the callers' sake.
    void Release(bool flag);

private:
    std::unordered_map<std::u16string, std::u16string> texts_;
};
