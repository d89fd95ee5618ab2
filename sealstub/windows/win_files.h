#pragma once
// The payload engine's output files on Windows, and the stub's view of its own executable.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "payload_engine.h"

namespace tarvos::sealstub::windows {

std::wstring WideOf(std::u16string_view text);
std::u16string Utf16Of(std::wstring_view text);

// The output is written under a hidden staging name in its folder and moved to its name when
// complete; a failure (or a killed process) leaves no partial file under the output's name.
class WinFiles final : public PayloadFiles {
public:
    bool Exists(const std::u16string& path) override;
    std::unique_ptr<StagedOutput> Create(const std::u16string& path) override;
};

// A handle closed when it goes out of scope.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The stub's own executable mapped read-only: the payload is read in place.
class OwnImage {
public:
    // Empty (bytes() empty) when the file cannot be opened or mapped.
    explicit OwnImage(const std::wstring& path);
    ~OwnImage();
    OwnImage(const OwnImage&) = delete;
    OwnImage& operator=(const OwnImage&) = delete;
    std::span<const std::byte> bytes() const { return bytes_; }

private:
    UniqueHandle file_;
    UniqueHandle mapping_;
    std::span<const std::byte> bytes_;
};

// The full path of the running program; empty on failure.
std::wstring OwnPath();

}  // namespace tarvos::sealstub::windows
