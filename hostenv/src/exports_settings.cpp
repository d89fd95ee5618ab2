// Exports: the settings store, paths, languages, the drive icon and the super-password log.

#include "drive_icon.h"
#include "error.h"
#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "languages.h"
#include "paths.h"
#include "platform/text.h"
#include "settings_store.h"
#include "spw_log.h"
#include "text_util.h"

using namespace tarvos::hostenv;

namespace {

// Shared shape of the in/out size exports. A null count returns HT_E_INVALID. Otherwise the body
// receives *count by reference, may rewrite it, and a thrown failure becomes its status.
int32_t InOut(uint32_t* count, auto&& body) {
    if (count == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        body(*count);
        return HT_OK;
    });
}

}  // namespace

HT_API int32_t HT_ReadINIFileW(int32_t item, char16_t* buffer, uint32_t* byteCount) {
    return InOut(byteCount, [&](uint32_t& bytes) { ReadItem(item, buffer, bytes); });
}

HT_API int32_t HT_ReadINIFileA(int32_t item, char* buffer, uint32_t* charCount) {
    return InOut(charCount, [&](uint32_t& chars) { ReadItemAnsi(item, buffer, chars); });
}

HT_API int32_t HT_WriteINIFileW(int32_t item, const char16_t* text) {
    return GuardStatus([&] {
        // A null text fails as HT_E_INVALID; otherwise the wide text is taken up to its
        // terminator.
        if (text == nullptr) Fail(HT_E_INVALID);
        WriteItem(item, std::u16string_view(text));
        return HT_OK;
    });
}

HT_API int32_t HT_WriteINIFileA(int32_t item, const char* text) {
    return GuardStatus([&] {
        if (text == nullptr) Fail(HT_E_INVALID);
        WriteItemAnsi(item, text);
        return HT_OK;
    });
}

// Reports the last system error stored on the calling thread, so it only means something right
// after a failing call on that same thread.
HT_API uint32_t HT_GetLastErrorCode(void) {
    return LastSystemError();
}

HT_API int32_t HT_GetPSDDiskFilePathW(char16_t* buffer) {
    return GuardStatus([&] {
        // No size travels with the buffer; GetDiskFilePath alone decides what is written.
        GetDiskFilePath(buffer);
        return HT_OK;
    });
}

HT_API int32_t HT_GetPSDDiskFilePathA(char* buffer) {
    return GuardStatus([&] {
        GetDiskFilePathAnsi(buffer);
        return HT_OK;
    });
}

HT_API int32_t HT_SetPSDDiskFilePathW(const char16_t* path) {
    return GuardStatus([&] {
        SetDiskFilePath(path);
        return HT_OK;
    });
}

HT_API int32_t HT_SetPSDDiskFilePathA(const char* path) {
    return GuardStatus([&] {
        SetDiskFilePathAnsi(path);
        return HT_OK;
    });
}

HT_API int32_t HT_GetTempFolderPathW(char16_t* buffer, uint32_t* charCount) {
    return InOut(charCount, [&](uint32_t& chars) { GetTempFolderPath(buffer, chars); });
}

HT_API int32_t HT_GetTempFolderPathA(char* buffer, uint32_t* charCount) {
    return InOut(charCount, [&](uint32_t& chars) { GetTempFolderPathAnsi(buffer, chars); });
}

HT_API int32_t HT_GetUserDefaultLang(void) {
    // Maps the user's UI language id to the suite's index; an unknown id and a thrown failure both
    // give 0.
    return GuardAnswer(0, [] { return LanguageIndexOf(UserDefaultLangId()); });
}

HT_API int32_t HT_GetUserDefaultLangStringW(char16_t* buffer) {
    if (buffer == nullptr) return HT_E_INVALID;
    const std::u16string_view code = LanguageCode(HT_GetUserDefaultLang());
    // LanguageCode falls back to the first code for an out-of-range index, so the copy is always a
    // two-letter code plus its terminator in 3 places.
    CopyWithTerminator(code, buffer, 3);
    return HT_OK;
}

HT_API int32_t HT_GetUserDefaultLangStringA(char* buffer) {
    if (buffer == nullptr) return HT_E_INVALID;
    const std::u16string_view code = LanguageCode(HT_GetUserDefaultLang());
    // Each char16_t is narrowed one by one, which holds because every code is plain letters.
    CopyWithTerminator(std::string(code.begin(), code.end()), buffer, 3);
    return HT_OK;
}

HT_API int32_t HT_SetSVXDefaultLanguage(int32_t index) {
    // The index is kept only in memory and is not checked against the language count;
    // HT_GetUserDefaultLang does not read it back.
    SetStoredLanguageIndex(index);
    return HT_OK;
}

HT_API int32_t HT_IsHelpFileExists(void) {
    return LanguageFileExists(LanguageFile::kHelp, HT_GetUserDefaultLang()) ? 1 : 0;
}

HT_API int32_t HT_IsLangINIFileExists(void) {
    return LanguageFileExists(LanguageFile::kLanguage, HT_GetUserDefaultLang()) ? 1 : 0;
}

HT_API int32_t HT_IsHelpFileExistsEX(int32_t index) {
    // True when the file exists for the user's language or, failing that, for the given index.
    return LanguageFileExists(LanguageFile::kHelp, HT_GetUserDefaultLang()) ||
                   LanguageFileExists(LanguageFile::kHelp, index)
               ? 1
               : 0;
}

HT_API int32_t HT_IsLangINIFileExistsEX(int32_t index) {
    return LanguageFileExists(LanguageFile::kLanguage, HT_GetUserDefaultLang()) ||
                   LanguageFileExists(LanguageFile::kLanguage, index)
               ? 1
               : 0;
}

HT_API int32_t HT_SetPSDDriveIconW(const char16_t* letter, int32_t flag) {
    if (letter == nullptr) return 0;
    // At most 8 characters are read, which is enough for SetDriveIcon to refuse anything longer
    // than one letter.
    return GuardAnswer(0, [&] { return SetDriveIcon(BoundedView(letter, 8), flag != 0) ? 1 : 0; });
}

HT_API int32_t HT_SetPSDDriveIconA(const char* letter, int32_t flag) {
    if (letter == nullptr) return 0;
    return GuardAnswer(0, [&] {
        // The ANSI letter is widened and handed to the wide export, which applies the same checks.
        const std::u16string wide = tarvos::platform::AnsiToWide(BoundedView(letter, 8));
        return HT_SetPSDDriveIconW(wide.c_str(), flag);
    });
}

HT_API int32_t HT_WriteLastSPWUseChgTime(int32_t kind) {
    // Both super-password log exports answer 1 when their body throws; otherwise the log
    // function's own answer is returned.
    return GuardAnswer(1, [&] { return WriteSpwRecord(kind); });
}

HT_API int32_t HT_GetLastSPWLogTime(char* lastUse, char* lastChange) {
    return GuardAnswer(1, [&] { return LastSpwTimes(lastUse, lastChange); });
}

HT_API int32_t PathAppendW_s(char16_t* buffer, uint32_t size, const char16_t* text) {
    // All four append exports call AppendComponent with the path or registry text alike, returning
    // 1 when the append succeeded.
    return AppendComponent(buffer, size, text) ? 1 : 0;
}

HT_API int32_t PathAppendA_s(char* buffer, uint32_t size, const char* text) {
    return AppendComponent(buffer, size, text) ? 1 : 0;
}

HT_API int32_t RegAppendW_s(char16_t* buffer, uint32_t size, const char16_t* text) {
    return AppendComponent(buffer, size, text) ? 1 : 0;
}

HT_API int32_t RegAppendA_s(char* buffer, uint32_t size, const char* text) {
    return AppendComponent(buffer, size, text) ? 1 : 0;
}

HT_API const char16_t* HT_Get_TRACE_LOG_PATH(void) {
    // A string literal, so the pointer stays valid for the life of the library.
    return u"c:\\hostenv.log";
}
