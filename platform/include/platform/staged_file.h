#pragma once
// A file that is written under a temporary name in its destination's folder and appears under its
// real name only when complete. If the writer fails, is destroyed unpublished or the process dies,
// the real name never shows a partial file.

#include <filesystem>

#include "platform/file.h"

namespace tarvos::platform {

class StagedFile {
public:
    // Fails like File::Open with kCreateNew: kErrorFileExists when the destination exists.
    explicit StagedFile(const std::filesystem::path& destination);
    StagedFile(StagedFile&&) = delete;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    File& file() { return file_; }
    const std::filesystem::path& stagingPath() const { return staging_; }
    const std::filesystem::path& destination() const { return destination_; }

    // Syncs, closes and renames into place; never replaces a file that appeared meanwhile
    // (kErrorFileExists). A close that reports an error fails it like a failed rename: the staging
    // file is deleted. Attributes set on stagingPath() before travel with the file.
    void Publish();
    // Deletes the staging file.
    void Discard();

private:
    std::filesystem::path destination_;
    std::filesystem::path staging_;
    File file_;
    bool done_ = false;
};

}  // namespace tarvos::platform
