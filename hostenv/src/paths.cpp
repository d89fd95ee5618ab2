/*
 * Reads and writes the disk file path setting (item 13), builds and creates the suite's folder
 * under the user's temporary folder, and appends path components to caller buffers. The ANSI entry
 * points convert their text and delegate to the wide ones, so limits are checked in one place.
 * Failures leave as thrown errors through Fail or FailSystem. GetTempFolderPath reports the size
 * it needs through its in-out character count, and the ANSI form passes that count back when the
 * wide call asks for a larger buffer.
 */
#include "paths.h"

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"
#include "hostenv/status.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "settings_items.h"
#include "settings_store.h"
#include "system_errors.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

template <typename Char>
bool AppendComponentOf(Char* buffer, uint32_t size, const Char* component) {
    // Null pointers and a zero size answer false without touching the buffer.
    if (buffer == nullptr || component == nullptr || size == 0) return false;
    const std::basic_string_view<Char> current = BoundedView(buffer, size);
    // A buffer without its terminator inside `size` is longer than the size says.
    if (current.size() == size || current.empty()) return false;
    // The component is bounded by the same size, since anything longer could never fit.
    const std::basic_string_view<Char> text = BoundedView(component, size);
    if (text.empty()) return false;
    const bool separator = current.back() != Char('\\');
    const size_t total = current.size() + (separator ? 1 : 0) + text.size();
    // Example: size 10 with "C:\a" and "bcd" needs 4 + 1 + 3 = 8 characters plus a terminator; 9 ≤
    // 10, so the buffer becomes "C:\a\bcd".
    if (total + 1 > size) return false;
    Char* end = buffer + current.size();
    if (separator) *end++ = Char('\\');
    std::copy(text.begin(), text.end(), end);
    buffer[total] = Char(0);
    return true;
}

}  // namespace

void GetDiskFilePath(char16_t* buffer) {
    // The capacity goes in as bytes for 260 characters; the count ReadItem leaves in `bytes` is
    // not used.
    uint32_t bytes = kMaxPath * sizeof(char16_t);
    ReadItem(item::kDiskFilePath, buffer, bytes);
}

void GetDiskFilePathAnsi(char* buffer) {
    // The ANSI reader takes its capacity in characters rather than bytes.
    uint32_t chars = kMaxPath;
    ReadItemAnsi(item::kDiskFilePath, buffer, chars);
}

void SetDiskFilePath(const char16_t* path) {
    if (path == nullptr) Fail(HT_E_INVALID);
    // Bounding at 261 tells a path longer than 260 characters apart from one of exactly 260
    // without reading further.
    const std::u16string_view text = BoundedView(path, kMaxPath + 1);
    if (text.size() > kMaxPath) Fail(HT_E_INVALID);
    WriteItem(item::kDiskFilePath, text);
}

void SetDiskFilePathAnsi(const char* path) {
    if (path == nullptr) Fail(HT_E_INVALID);
    const std::string_view text = BoundedView(path, kMaxPath + 1);
    if (text.size() > kMaxPath) Fail(HT_E_INVALID);
    const auto wide = AnsiToWideChecked(text);
    // Text the ANSI code page cannot map fails with a translation error before anything is
    // written.
    if (!wide) FailSystem(kErrorNoUnicodeTranslation);
    SetDiskFilePath(wide->c_str());
}

void GetTempFolderPath(char16_t* buffer, uint32_t& chars) {
    if (buffer == nullptr) Fail(HT_E_INVALID);
    // The system's temporary path, in its long form (the machine keeps no short names) and with
    // its trailing backslash.
    const std::u16string temp = JoinPath(platform::TempFolder(platform::CurrentAccount()), u"");
    if (temp.empty()) Fail(HT_E_GENERAL);
    const std::u16string result = temp + u"Tarvos\\";
    // The size check runs before any folder is created, so a call with too small a buffer only
    // reports the size. Example: "C:\Temp\" gives "C:\Temp\Tarvos\", 15 characters, so chars must
    // be at least 16.
    if (result.size() + 1 > chars) {
        chars = uint32_t(result.size() + 1);
        Fail(HT_E_BUFFER);
    }
    std::error_code ec;
    // The temporary folder itself must already exist; only the Tarvos folder is created, and an
    // existing one is accepted because only the later is_directory test decides.
    if (!std::filesystem::is_directory(platform::ToHostPath(temp), ec)) Fail(HT_E_GENERAL);
    const std::filesystem::path folder = platform::ToHostPath(result);
    std::filesystem::create_directory(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) Fail(HT_E_GENERAL);
    CopyWithTerminator(result, buffer, chars);
    chars = uint32_t(result.size() + 1);
}

void GetTempFolderPathAnsi(char* buffer, uint32_t& chars) {
    if (buffer == nullptr) Fail(HT_E_INVALID);
    // The wide call gets the caller's character count, so a buffer error reports the wide length;
    // at least one element keeps data() usable when chars is 0.
    std::vector<char16_t> wide(std::max<uint32_t>(chars, 1));
    uint32_t wideChars = chars;
    try {
        GetTempFolderPath(wide.data(), wideChars);
    } catch (const HostError& e) {
        if (e.status() == HT_E_BUFFER) chars = wideChars;  // the characters needed
        throw;
    }
    const std::string ansi = platform::WideToAnsi(BoundedView(wide.data(), wide.size()));
    // ANSI text can need more bytes than the wide text has characters, so this second check can
    // still fail, and it leaves chars as it was.
    if (!CopyWithTerminator(ansi, buffer, chars)) FailSystem(kErrorInsufficientBuffer);
    chars = uint32_t(ansi.size() + 1);
}

bool AppendComponent(char16_t* buffer, uint32_t size, const char16_t* component) {
    return AppendComponentOf(buffer, size, component);
}

bool AppendComponent(char* buffer, uint32_t size, const char* component) {
    return AppendComponentOf(buffer, size, component);
}

}  // namespace tarvos::hostenv
