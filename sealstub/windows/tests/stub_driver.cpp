// Drives a running SealStub from outside, the way a person would, for the tests under wine. Each
// argument is a step, done in order; a step that does not find its window within 30 seconds ends
// the driver with exit code 3.
//
//   out:FILE        print to FILE from here on (else to standard output)
//   dialog          wait for the stub's dialog
//   texts           print the texts of the dialog's heading, prompt, note, OK, Cancel and Hint
//   type:TEXT       type TEXT into the password field, one character after the other
//   press:ID        press the dialog's button ID (1 OK, 2 Cancel, 1008 Hint)
//   answer:ID       wait for a message box, print "caption|text", press its button ID (1 OK,
//                   6 Yes, 7 No)
//   closed          wait until no window of the stub is left
// Texts are printed in UTF-8, one per line, line feeds inside a text as "\n".

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kPasswordField = 1002;
constexpr int kMessageText = 0xFFFF;
constexpr DWORD kTimeoutMs = 30000;
constexpr DWORD kPollMs = 50;

bool IsDialogClass(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770" && IsWindowVisible(window);
}

struct Search {
    bool wantDialog;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!IsDialogClass(window)) return TRUE;
    const bool isStubDialog = GetDlgItem(window, kPasswordField) != nullptr;
    const bool isMessage = GetDlgItem(window, kMessageText) != nullptr;
    if ((search->wantDialog && isStubDialog) || (!search->wantDialog && isMessage)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Find(bool dialog) {
    Search search{dialog};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitFor(bool dialog) {
    for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollMs) {
        if (HWND window = Find(dialog)) return window;
        Sleep(kPollMs);
    }
    std::fprintf(stderr, "stub_driver: no %s appeared\n", dialog ? "dialog" : "message box");
    std::exit(3);
}

FILE* output = stdout;

std::wstring TextOf(HWND window) {
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

void Print(const std::wstring& text) {
    std::wstring line;
    for (const wchar_t c : text) {
        if (c == L'\n') {
            line += L"\\n";
        } else if (c != L'\r') {
            line += c;
        }
    }
    line += L'\n';
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), output);
    std::fflush(output);
}

void Press(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    HWND dialog = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::wstring step = argv[i];
        const size_t colon = step.find(L':');
        const std::wstring verb = step.substr(0, colon);
        const std::wstring value = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
        if (verb == L"out") {
            output = _wfopen(value.c_str(), L"wb");
            if (output == nullptr) return 2;
        } else if (verb == L"dialog") {
            dialog = WaitFor(true);
        } else if (verb == L"texts") {
            for (const int id : {1003, 1006, 1007, 1, 2, 1008})
                Print(TextOf(GetDlgItem(dialog, id)));
        } else if (verb == L"type") {
            const HWND field = GetDlgItem(dialog, kPasswordField);
            for (const wchar_t c : value)
                SendMessageW(field, WM_CHAR, WPARAM(c), 1);
        } else if (verb == L"press") {
            Press(dialog, std::stoi(value));
        } else if (verb == L"answer") {
            const HWND box = WaitFor(false);
            Print(TextOf(box) + L"|" + TextOf(GetDlgItem(box, kMessageText)));
            Press(box, std::stoi(value));
            // The next step must not find this box again.
            for (DWORD waited = 0; IsWindow(box) && waited < kTimeoutMs; waited += kPollMs)
                Sleep(kPollMs);
        } else if (verb == L"closed") {
            for (DWORD waited = 0; (Find(true) || Find(false)) && waited < kTimeoutMs;
                 waited += kPollMs) {
                Sleep(kPollMs);
            }
        } else {
            std::fprintf(stderr, "stub_driver: unknown step\n");
            return 2;
        }
    }
    return 0;
}
