/*
 * Helpers shared by the file operations turn platform failures into CipherError statuses through
 * Fail. They cover path mapping that yields nullopt instead of throwing, a scope that restores a
 * file's attributes, progress throttled to whole percents with a message pump on every update,
 * staging and publishing of destinations, checked reads and writes, and the zeroed blocks that
 * exports return and ZUZA_FreeMemory frees.
 */
#include "file_common.h"

#include <cstdlib>
#include <cstring>

#include "ciphercore/status.h"
#include "error.h"
#include "platform/message_pump.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::ciphercore {

std::optional<std::filesystem::path> HostPathOf(const char16_t* path) {
    // Null and empty paths both give nullopt, as does a SystemError from the mapping.
    if (path == nullptr || *path == 0) return std::nullopt;
    try {
        return platform::ToHostPath(path);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

std::u16string WideString(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text, platform::WideLength(text));
}

NormalAttributesScope::NormalAttributesScope(std::filesystem::path path, uint32_t original)
    : path_(std::move(path)), original_(original) {}

NormalAttributesScope::~NormalAttributesScope() {
    // The result of restoring is ignored.
    if (restore_) platform::SetFileAttributes(path_, original_);
}

bool NormalAttributesScope::Apply() {
    return platform::SetFileAttributes(path_, platform::kAttrNormal);
}

void ProgressReporter::Update(uint64_t done) {
    // step_ is total/100, so 250 bytes give 2 and done = 5 reports 2. Totals under 100 give a step
    // of 0 and report nothing, and nothing is sent until done passes one step.
    if (callback_ != nullptr && step_ != 0 && done > step_) {
        // The step is a whole division, so the quotient can pass 100 just before the end.
        const auto percent = int32_t(std::min<uint64_t>(done / step_, 100));
        if (percent != last_) {
            last_ = percent;
            if (callback_(percent) == 1) Fail(ZUZA_E_CANCELLED);
        }
    }
    // Runs on every call, even without a callback.
    platform::PumpMessages();
}

void ProgressReporter::Finish() const {
    // Sends 100 even when Update already did.
    if (callback_ != nullptr) callback_(100);
}

std::unique_ptr<platform::StagedFile> StageDestination(const std::filesystem::path& destination) {
    try {
        return std::make_unique<platform::StagedFile>(destination);
    } catch (const platform::SystemError& e) {
        if (e.code() == platform::kErrorFileExists) Fail(ZUZA_E_EXISTS);
        Fail(e.code() == platform::kErrorAccessDenied ? ZUZA_E_ACCESS_DENIED : ZUZA_E_OPEN);
    }
}

void PublishDestination(platform::StagedFile& staged, std::optional<uint32_t> attributes) {
    if (attributes && !platform::SetFileAttributes(staged.stagingPath(), *attributes)) {
        Fail(ZUZA_E_ATTRIBUTES);
    }
    try {
        staged.Publish();
    } catch (const platform::SystemError& e) {
        Fail(e.code() == platform::kErrorFileExists ? ZUZA_E_EXISTS : ZUZA_E_WRITE);
    }
}

size_t ReadChunk(platform::File& file, std::span<uint8_t> buffer) {
    try {
        return file.Read(std::as_writable_bytes(buffer));
    } catch (const platform::SystemError&) {
        Fail(ZUZA_E_READ);
    }
}

void WriteAll(platform::File& file, std::span<const uint8_t> data) {
    try {
        file.Write(std::as_bytes(data));
    } catch (const platform::SystemError&) {
        Fail(ZUZA_E_WRITE);
    }
}

uint8_t* AllocateBlock(size_t size) {
    // A zero size still allocates and zeroes one byte, so a successful call never returns null for
    // an empty result.
    auto* block = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (block != nullptr) std::memset(block, 0, size == 0 ? 1 : size);
    return block;
}

}  // namespace tarvos::ciphercore
