#pragma once
// Pieces shared by the file operations: path mapping, attribute guards, progress, checked I/O.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ciphercore/ciphercore.h"
#include "platform/file.h"
#include "platform/staged_file.h"

namespace tarvos::ciphercore {

// The host path of a wide path from a caller; nullopt for null, empty or unmappable paths.
std::optional<std::filesystem::path> HostPathOf(const char16_t* path);
std::u16string WideString(const char16_t* text);

// Sets a file's attributes to normal and puts the remembered ones back when it goes away, unless
// told to keep the change.
class NormalAttributesScope {
public:
    NormalAttributesScope(std::filesystem::path path, uint32_t original);
    NormalAttributesScope(const NormalAttributesScope&) = delete;
    NormalAttributesScope& operator=(const NormalAttributesScope&) = delete;
    ~NormalAttributesScope();
    // Tries to set normal; false when the file refused.
    bool Apply();
    void KeepNormal() { restore_ = false; }
    uint32_t original() const { return original_; }

private:
    std::filesystem::path path_;
    uint32_t original_;
    bool restore_ = true;
};

// Reports percentages to the caller's callback at most once per percent, and keeps the calling
// thread's user interface alive between chunks.
class ProgressReporter {
public:
    ProgressReporter(ZUZA_ProgressFn callback, uint64_t total)
        : callback_(callback), step_(total / 100) {}
    // Throws CipherError(ZUZA_E_CANCELLED) when the callback asks to cancel.
    void Update(uint64_t done);
    void Finish() const;

private:
    ZUZA_ProgressFn callback_;
    uint64_t step_;
    int32_t last_ = 0;
};

// A new destination under a staging name: throws CipherError 10 when it exists, 1703 when access
// was denied, else 1.
std::unique_ptr<platform::StagedFile> StageDestination(const std::filesystem::path& destination);
// Gives the staged file its attributes (1501 on failure) and its real name (10 when that name
// appeared meanwhile, 3 for any other failure).
void PublishDestination(platform::StagedFile& staged, std::optional<uint32_t> attributes);

// Reads until the buffer is full or the file ends; a failing read throws CipherError(ZUZA_E_READ).
size_t ReadChunk(platform::File& file, std::span<uint8_t> buffer);
// Writes everything or throws CipherError(ZUZA_E_WRITE).
void WriteAll(platform::File& file, std::span<const uint8_t> data);

// The zero-terminated block the exports hand out; the caller frees it with ZUZA_FreeMemory.
uint8_t* AllocateBlock(size_t size);

}  // namespace tarvos::ciphercore
