#pragma once
// Product facts and folders: where the suite's files are, its name, version, language and whether
// it is set up for the calling account.
//
// Folders (Windows paths over the machine root, each ending with a backslash):
//   0  product folder        HKLM "Software\Qarnco Tarvos" sSystemDir as root set it (a folder
//                            that it and every folder above it keep from other accounts), else
//                            C:\Program Files\Qarnco\Tarvos\ ; the others below it:
//   1  configuration folder  <product>Config\            5  layout folder  <product>Layout\ ;
//   4  helper programs       <product>x86\               8  image folder <product>Layout\Images\ ;
//   6  language folder       <product>Language\  (the file is "<language>.lng")
//   2  product data folder   C:\Users\<name>\AppData\Local\Qarnco\Tarvos\     (made when missing)
//   9  log folder            <product data folder>Logs\                        (made when missing)
//   11 drive set-up folder   C:\ProgramData\Qarnco\Tarvos\Coffer\ (made when missing)
// With a file name the result is the folder plus the name, or empty when that file does not exist.

#include <cstdint>
#include <string>
#include <string_view>

#include "produtil/export.h"

class PRODUTIL_API ProductUtility {
public:
    enum PathType : int {
        kProductFolder = 0,
        kConfigFolder = 1,
        kDataFolder = 2,
        kHelperProgramFolder = 4,
        kLayoutFolder = 5,
        kLanguageFolder = 6,
        kImageFolder = 8,
        kLogFolder = 9,
        kDriveSetupFolder = 11,
    };
    enum NameType : int { kProductName = 0, kMakerName = 1, kFamilyName = 2 };
    enum ReadyType : int { kReady = 0, kNotUsable = 1, kSetupNotRun = 2 };

    // The folder of a path type, or the file in it (empty when the file is not found or the type
    // is unknown). For type 6 the name is a language ("English", or "English.lng"); without one it
    // is the calling user's language.
    static std::u16string GetPath(int type);
    static std::u16string GetPath(int type, std::u16string_view fileName);

    // 0: "Tarvos", 1: "Qarnco", 2: "Vinterra"; with withVersion the version follows after a space
    // when it is known. Unknown types give an empty name.
    static std::u16string GetName(int type, bool withVersion);

    // The calling user's language as a language file name without extension ("English",
    // "German", ...): HKCU "Software\Qarnco Tarvos" Language, else LC_ALL, LC_MESSAGES or LANG,
    // else the machine setting "language"; "English" when that language's file is not installed.
    static std::u16string GetUserDefaultLang();

    // HKLM "Software\Qarnco Tarvos" Version; empty when it is not available.
    static std::u16string GetVersion();

    // kReady once set-up has run for the account, kSetupNotRun before, kNotUsable when the account
    // is unknown or its settings cannot be read. The flag (callers pass true, false or 0) is
    // accepted for the callers' sake and changes nothing. The flag is an int so that a SID given
    // as a character pointer can never turn into a flag.
    static int IsReady(int flag);
    static int IsReady(const char16_t* accountSid);
    static int IsReady(std::u16string_view accountSid);

    // False while the installer's request for a restart is pending: HKLM "Software\Qarnco Tarvos"
    // RebootPendingBootId names the boot during which the product was installed.
    static bool IsReBootAfterInstall(bool flag);

    // Pre-boot authentication is not offered: always 0.
    static int GetPBAState();

    // Set-up steps of the wizard: Initial makes the account's product folders; DoSetup records that
    // set-up has run (IsReady gives kReady from then on). True on success.
    static bool Initial();
    static bool DoSetup();

    // Opens the help ("help\Tarvos.html" in the product folder) at a topic, or the tutorial
    // ("help\Tutorial.html"), with the desktop's handler. False when the file or the handler is
    // missing or the topic is not a plain word.
    static bool OpenHelp(std::u16string_view topic);
    static bool OpenFlash();

    // The stored Windows password of the calling account (table WinPassword of its product
    // database), kept sealed by KeyVault. Read gives an empty text when none is stored; Write
    // replaces the stored one. Raise ExceptionUtility on failure (a sealed value of another account
    // or one changed since it was written counts as a failure).
    static std::u16string ReadWindowsPassword();
    static void WriteWindowsPassword(std::u16string_view password);
};
