// SealStub for Windows: the program a self-decrypting file is. It asks for the password in its
// own dialog and writes the decrypted file beside itself; nothing of the suite needs to be
// installed on the recipient's machine.

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "cng_crypto.h"
#include "decrypt_result.h"
#include "payload_resource.h"
#include "resource.h"
#include "stub_texts.h"
#include "win_files.h"

namespace tarvos::sealstub::windows {
namespace {

// Lengths are counted in UTF-16 code units. A password outside 4 to 12 units is refused before any
// key is derived, and the edit field is capped at the upper bound.
constexpr size_t kMinPasswordChars = 4;
constexpr size_t kMaxPasswordChars = 12;
// Byte length requested from PasswordKey for the derived password key.
constexpr uint32_t kPasswordKeyLength = 24;
constexpr size_t kHintPaddingSpaces = 56;
// The read buffer is this many characters plus a terminator, which is larger than the edit limit,
// so reading never cuts short what the field can hold.
constexpr size_t kPasswordReadChars = 260;
constexpr wchar_t kCaption[] = L"Tarvos";
constexpr wchar_t kMakerSite[] = L"https://www.qarnco.com/";
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The language is chosen from the user's UI language on every call. WideOf then widens the UTF-16
// text one unit at a time.
std::wstring Text(TextId id) {
    return WideOf(StubText(id, LanguageIndexOf(GetUserDefaultUILanguage())));
}

void Warn(HWND owner, TextId id) {
    MessageBoxW(owner, Text(id).c_str(), kCaption, MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
}

bool Ask(HWND owner, const std::wstring& text) {
    return MessageBoxW(owner, text.c_str(), kCaption, MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) ==
           IDYES;
}

// The path is passed unquoted to the shell's Open With dialog through RunDll32. The call neither
// waits for the dialog nor checks its result.
void OpenWith(const std::wstring& path) {
    const std::wstring parameters = L"shell32.dll, OpenAs_RunDLL " + path;
    ShellExecuteW(nullptr, L"open", L"RunDll32.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

// Unhides the output, asks whether to open it and opens it with its associated program, or lets
// the user choose one.
void OpenDecryptedFile(HWND owner, const std::wstring& ownPath, const std::wstring& output) {
    // The attribute is cleared again here if it is still set, so the user never gets offered a
    // hidden file.
    const DWORD attributes = GetFileAttributesW(output.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
        SetFileAttributesW(output.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN});
    }
    // The question shows the stub's own path followed by the kDecrypted text. Answering No leaves
    // the file in place without opening it.
    if (!Ask(owner, ownPath + Text(TextId::kDecrypted))) return;
    const size_t name = output.find_last_of(L"\\/");
    // The dot search starts at the last separator, so a dot in a folder name does not count. For
    // C:\a.b\report, nothing is found after the last backslash, and the Open With dialog is shown
    // instead.
    if (output.find(L'.', name == std::wstring::npos ? 0 : name) == std::wstring::npos) {
        OpenWith(output);
        return;
    }
    // The shell opens a shortcut's target itself.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, L"open", output.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a value above 32 on success and an error code otherwise. Only a
    // missing or incomplete association falls back to Open With; other failures are ignored.
    if (result == SE_ERR_NOASSOC || result == SE_ERR_ASSOCINCOMPLETE) OpenWith(output);
}

// One decrypt request with its messages.
void RunDecryptRequest(HWND owner, const std::wstring& password, bool hintOnly) {
    // Every failure ends in exactly one warning box. Wrong-password results get their own text,
    // and every other result gets the system-failure text.
    auto refuse = [owner](uint32_t result) {
        Warn(owner, IsWrongPassword(result) ? TextId::kWrongPassword : TextId::kSystemFailure);
    };
    // A hint request carries no password, so the length check applies only to real decryption. A
    // bad length is reported as a wrong key without the payload being read.
    if (!hintOnly && (password.size() < kMinPasswordChars || password.size() > kMaxPasswordChars)) {
        return refuse(kResultWrongKey);
    }
    const std::wstring ownPath = OwnPath();
    const size_t separator = ownPath.find_last_of(L'\\');
    // Without a backslash there is no folder to write into, so an empty OwnPath result also ends
    // here.
    if (separator == std::wstring::npos) return refuse(kResultCreateFailed);

    ParseInput input;
    // The folder keeps its trailing backslash: C:\Users\x\Desktop\doc.exe gives
    // C:\Users\x\Desktop\.
    input.outputFolder = Utf16Of(std::wstring_view(ownPath).substr(0, separator + 1));
    input.hintOnly = hintOnly;
    // The key is declared outside the branch so its bytes outlive input.key, which only views
    // them, through every ParsePayload call.
    platform::SecretBytes passwordKey;
    if (!hintOnly) {
        try {
            passwordKey = PasswordKey(password, kPasswordKeyLength);
        } catch (const PayloadFailure& failure) {
            return refuse(failure.result);
        }
        input.key = passwordKey.span();
    }

    CngCrypto crypto;
    WinFiles files;
    ParseOutcome outcome;
    {
        // The mapped image lives only for this block. The payload span points into it, so parsing
        // must finish before the closing brace.
        const OwnImage image(ownPath);
        const auto payload = FindPayload(image.bytes());
        if (!payload) return refuse(kResultNoPayload);
        outcome = ParsePayload(*payload, input, crypto, files);
        // If the output name is taken, the user is asked: Yes deletes that file and reruns the
        // whole parse, No ends the request with no further message. The loop asks again if the
        // name is taken again.
        while (outcome.result == kResultOutputExists) {
            if (!Ask(owner, Text(TextId::kOutputExists))) return;
            if (!DeleteFileW(WideOf(outcome.outputPath).c_str())) {
                return refuse(kResultCreateFailed);
            }
            outcome = ParsePayload(*payload, input, crypto, files);
        }
    }
    if (outcome.result != kResultOk) return refuse(outcome.result);

    if (hintOnly) {
        const std::wstring text = WideOf(outcome.hint) + std::wstring(kHintPaddingSpaces, L' ');
        MessageBoxW(owner, text.c_str(), Text(TextId::kHintCaption).c_str(), MB_OK);
    } else {
        OpenDecryptedFile(owner, ownPath, WideOf(outcome.outputPath));
    }
}

// The dialog: black, white texts, the password field in the system colours.
class StubDialog {
public:
    // The black brush is made once, returned for every control-colour message, and deleted with
    // the object. The bold font exists only after WM_INITDIALOG has run.
    StubDialog() : black_(CreateSolidBrush(kBlack)) {}
    ~StubDialog() {
        DeleteObject(black_);
        if (bold_ != nullptr) DeleteObject(bold_);
    }
    StubDialog(const StubDialog&) = delete;
    StubDialog& operator=(const StubDialog&) = delete;

    // DialogBoxParamW is modal. Decryption starts only after OK has closed the dialog, so its
    // message boxes have no owner, and the password is wiped once the request returns.
    void Run() {
        password_.clear();
        const INT_PTR result =
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SEALSTUB), nullptr,
                            &StubDialog::Procedure, reinterpret_cast<LPARAM>(this));
        if (result == IDOK) {
            RunDecryptRequest(nullptr, password_, false);
            platform::WipeContents(password_);
        }
    }

private:
    // The object pointer arrives as the lParam of WM_INITDIALOG and is stored in DWLP_USER.
    // Messages that come before it find no pointer and return FALSE, which means default handling.
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, l);
        auto* self = reinterpret_cast<StubDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        return self != nullptr ? self->Handle(dialog, message, w, l) : FALSE;
    }

    INT_PTR Handle(HWND dialog, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_INITDIALOG:
                Initialise(dialog);
                return TRUE;
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN: {
                // The dialog background, statics and buttons all get white text on black. The
                // heading also gets the bold font selected into its device context on each
                // repaint.
                const auto dc = reinterpret_cast<HDC>(w);
                SetTextColor(dc, kWhite);
                SetBkColor(dc, kBlack);
                if (reinterpret_cast<HWND>(l) == GetDlgItem(dialog, IDC_HEADING)) {
                    SelectObject(dc, bold_);
                }
                // Returning the brush makes the dialog manager paint the background with it.
                return reinterpret_cast<INT_PTR>(black_);
            }
            case WM_DRAWITEM:
                // Every WM_DRAWITEM is treated as the banner's; the control id is not checked.
                DrawBanner(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
                return TRUE;
            case WM_COMMAND:
                // Only the control id in the low word is used; the notification code in the high
                // word is not looked at.
                return Command(dialog, LOWORD(w));
            default:
                return FALSE;
        }
    }

    void Initialise(HWND dialog) {
        // This one system icon serves as the big and small window icon and as the padlock picture.
        const HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32518));  // the shield
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendDlgItemMessageW(dialog, IDC_PADLOCK, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        SetWindowTextW(dialog, kCaption);
        const struct {
            int control;
            TextId text;
        } texts[] = {{IDC_HEADING, TextId::kHeading},       {IDC_NOTE, TextId::kNote},
                     {IDC_PROMPT, TextId::kPasswordPrompt}, {IDOK, TextId::kOk},
                     {IDCANCEL, TextId::kCancel},           {IDC_HINT, TextId::kHint}};
        for (const auto& entry : texts)
            SetDlgItemTextW(dialog, entry.control, Text(entry.text).c_str());
        // Because of this limit, neither typing nor pasting can make the field exceed the maximum
        // password length.
        SendDlgItemMessageW(dialog, IDC_PASSWORD, EM_LIMITTEXT, kMaxPasswordChars, 0);

        // The bold font is a copy of the dialog's font with only the weight changed. It is kept in
        // bold_ so the colour handler can select it again on every repaint.
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        font.lfWeight = FW_BOLD;
        bold_ = CreateFontIndirectW(&font);
        SendDlgItemMessageW(dialog, IDC_HEADING, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), 0);
    }

    INT_PTR Command(HWND dialog, int control) {
        switch (control) {
            case IDOK: {
                // The buffer holds 261 characters. GetDlgItemTextW writes at most 260 of them plus
                // a terminator and returns the count, which then trims the string.
                password_.assign(kPasswordReadChars + 1, L'\0');
                const UINT length =
                    GetDlgItemTextW(dialog, IDC_PASSWORD, password_.data(), int(password_.size()));
                password_.resize(length);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            case IDC_HINT:
                // The hint is fetched while the dialog stays open, and the dialog owns the
                // resulting message boxes.
                RunDecryptRequest(dialog, {}, true);
                return TRUE;
            case IDC_BANNER:
                ShellExecuteW(dialog, L"open", kMakerSite, nullptr, nullptr, SW_SHOWNORMAL);
                return TRUE;
            default:
                return FALSE;
        }
    }

    // The banner: the maker's address, white on dark blue; a focus frame when the keyboard is on
    // it.
    void DrawBanner(const DRAWITEMSTRUCT& item) {
        // A fresh brush is created and deleted for each paint.
        const HBRUSH fill = CreateSolidBrush(RGB(16, 40, 96));
        FillRect(item.hDC, &item.rcItem, fill);
        DeleteObject(fill);
        SetBkMode(item.hDC, TRANSPARENT);
        SetTextColor(item.hDC, kWhite);
        RECT area = item.rcItem;
        DrawTextW(item.hDC, kMakerSite, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if ((item.itemState & ODS_FOCUS) != 0) {
            RECT focus = item.rcItem;
            // The focus frame is drawn 3 pixels inside the item's rectangle.
            InflateRect(&focus, -3, -3);
            DrawFocusRect(item.hDC, &focus);
        }
    }

    HBRUSH black_;
    HFONT bold_ = nullptr;
    std::wstring password_;
};

// A Guest account running the stub from outside its profile folder may not use it.
bool IsRestrictedAccount(const std::wstring& ownPath) {
    HANDLE token = nullptr;
    // Any failed query along the way counts as not restricted.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const UniqueHandle tokenHandle(token);
    DWORD size = 0;
    // This first call only asks for the needed size, so a size of zero means the query failed
    // outright.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<std::byte> buffer(size);
    if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID guests = nullptr;
    // This builds the well-known BUILTIN\Guests SID, which each group in the token is compared
    // against.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_GUESTS, 0,
                                  0, 0, 0, 0, 0, &guests)) {
        return false;
    }
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    bool guest = false;
    for (DWORD i = 0; i < groups->GroupCount && !guest; ++i)
        guest = EqualSid(groups->Groups[i].Sid, guests) != FALSE;
    FreeSid(guests);
    if (!guest) return false;

    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return false;
    std::wstring profile = appData;
    // Two levels up from the roaming AppData folder is taken as the profile folder:
    // C:\Users\g\AppData\Roaming becomes C:\Users\g.
    for (int i = 0; i < 2; ++i) {
        const size_t separator = profile.find_last_of(L'\\');
        if (separator == std::wstring::npos) return false;
        profile.resize(separator);
    }
    // The account is restricted only when the stub's path is at least as long as the profile
    // folder and does not begin with it. The prefix comparison is case-sensitive.
    return ownPath.size() >= profile.size() && ownPath.compare(0, profile.size(), profile) != 0;
}

int Run() {
    if (IsRestrictedAccount(OwnPath())) {
        MessageBoxW(nullptr, Text(TextId::kRestrictedAccount).c_str(), kCaption,
                    MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
        return 0;
    }
    // The named mutex is created already owned. A stub started while another runs sees
    // ERROR_ALREADY_EXISTS and exits with 1 without showing a dialog.
    const UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"SealStub"));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    // No suite to authenticate through on a recipient's machine: the stub's own dialog asks.
    StubDialog().Run();
    ReleaseMutex(mutex.get());
    return 0;
}

}  // namespace
}  // namespace tarvos::sealstub::windows

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        // Any exception escaping Run ends the process with 0, the same code as a normal run.
        return tarvos::sealstub::windows::Run();
    } catch (...) {
        return 0;
    }
}
