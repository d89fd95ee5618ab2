/*
 * Provides the payload engine's file interface on Windows. Create returns a WinStagedOutput, which
 * writes to a hidden, uniquely named temporary file in the destination folder. Only Publish
 * flushes that file and moves it to the destination name, and the move never replaces an existing
 * file; destroying an output that was never published deletes the temporary file. OwnImage maps
 * the running executable read-only so the payload can be read in place, and OwnPath supplies that
 * executable's path. Failures reach the engine as PayloadFailure results, which CreateFailure
 * derives from Windows error codes.
 */
#include "win_files.h"

#include "decrypt_result.h"

namespace tarvos::sealstub::windows {
namespace {

// Both forms of "file exists" become kResultOutputExists, the result the stub answers by asking
// whether to replace the file.
uint32_t CreateFailure(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return kResultAccessDenied;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return kResultOutputExists;
        default:
            return kResultCreateFailed;
    }
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// std::to_wstring would bring the C library's whole printf family into the stub.
std::wstring Decimal(unsigned long value) {
    std::wstring digits;
    // Digits are prepended least significant first: 407 gives "7", then "07", then "407". The
    // do-while makes a value of 0 yield "0" rather than an empty string.
    do {
        digits.insert(digits.begin(), wchar_t(L'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

class WinStagedOutput final : public StagedOutput {
public:
    explicit WinStagedOutput(std::wstring destination) : destination_(std::move(destination)) {
        // A name of its own per process and attempt; CREATE_NEW never reuses anything there.
        static unsigned attempt = 0;
        // For example, the first attempt of process 1234 stages as ~sealstub-1234-1.tmp beside the
        // destination. The static counter is shared by every output created in the process.
        staging_ = FolderOf(destination_) + L"~sealstub-" + Decimal(GetCurrentProcessId()) + L"-" +
                   Decimal(++attempt) + L".tmp";
        file_.reset(CreateFileW(staging_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        // release() drops INVALID_HANDLE_VALUE without passing it to the closer, which leaves
        // file_ empty before the failure is thrown.
        if (file_.get() == INVALID_HANDLE_VALUE) {
            file_.release();
            throw PayloadFailure{CreateFailure(GetLastError())};
        }
    }
    ~WinStagedOutput() override {
        // file_ is empty after Publish, so the staging file is removed here only for an output
        // that was never published or whose flush failed.
        if (file_) {
            file_.reset();
            DeleteFileW(staging_.c_str());
        }
    }
    WinStagedOutput(const WinStagedOutput&) = delete;
    WinStagedOutput& operator=(const WinStagedOutput&) = delete;

    void Write(std::span<const uint8_t> bytes) override {
        DWORD written = 0;
        // A short write counts as damaged output, the same as a failed one.
        if (!WriteFile(file_.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            throw PayloadFailure{kResultDamaged};
        }
    }

    void Publish() override {
        // The handle is closed before the move because the staging file was opened with no
        // sharing.
        if (!FlushFileBuffers(file_.get())) throw PayloadFailure{kResultCreateFailed};
        file_.reset();
        // Without MOVEFILE_REPLACE_EXISTING a file that appeared meanwhile is never replaced.
        if (!MoveFileExW(staging_.c_str(), destination_.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            // file_ is already empty at this point, so the destructor would not delete the staging
            // file; it is deleted here instead.
            DeleteFileW(staging_.c_str());
            throw PayloadFailure{CreateFailure(error)};
        }
        const DWORD attributes = GetFileAttributesW(destination_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(destination_.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN});
        }
    }

private:
    std::wstring destination_;
    std::wstring staging_;
    UniqueHandle file_;
};

}  // namespace

// Both conversions copy one code unit at a time. This works because on Windows wchar_t and
// char16_t are both 16-bit UTF-16 units.
std::wstring WideOf(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string Utf16Of(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

bool WinFiles::Exists(const std::u16string& path) {
    return GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<StagedOutput> WinFiles::Create(const std::u16string& path) {
    return std::make_unique<WinStagedOutput>(WideOf(path));
}

// Each failing step returns with bytes_ still empty, and any handles already taken are still
// closed by their UniqueHandle members. A zero-length file is also left unmapped.
OwnImage::OwnImage(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    file_.reset(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return;
    mapping_.reset(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) return;
    const void* view = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return;
    bytes_ = {static_cast<const std::byte*>(view), size_t(size.QuadPart)};
}

OwnImage::~OwnImage() {
    // Unmapping happens only when a view was actually mapped.
    if (!bytes_.empty()) UnmapViewOfFile(bytes_.data());
}

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // GetModuleFileNameW returns the full buffer size when it truncates. The buffer therefore
        // doubles (260, 520, …) until the path fits, and the function gives up at 32768
        // characters.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace tarvos::sealstub::windows
