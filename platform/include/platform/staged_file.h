#pragma once
// A file that is written under a temporary name in its destination's folder and appears under its
// real name only when complete. If the writer fails, is destroyed unpublished or the process dies,
// the real name never shows a partial file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/file.h"

namespace tarvos::platform {

struct StagingOptions {
    // The exact permission bits of the file, given from its creation on (so a private file is
    // never open to others, not even empty); without one, the umask's choice.
    std::optional<uint32_t> mode;
    // Publish replaces a file of the destination's name in one step.
    bool replace = false;
};

class StagedFile {
public:
    // Fails like File::Open with kCreateNew: kErrorFileExists when the destination exists and is
    // not to be replaced.
    explicit StagedFile(const std::filesystem::path& destination,
                        const StagingOptions& options = {});
    StagedFile(StagedFile&&) = delete;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    File& file() { return file_; }
    const std::filesystem::path& stagingPath() const { return staging_; }
    const std::filesystem::path& destination() const { return destination_; }

    // Syncs, closes and renames into place, then syncs the folder so that the name lasts too;
    // unless replacing, never replaces a file that appeared meanwhile (kErrorFileExists). A close
    // that reports an error fails it like a failed rename: the staging file is deleted. Attributes
    // set on stagingPath() before travel with the file.
    void Publish();
    // Deletes the staging file.
    void Discard();

private:
    std::filesystem::path destination_;
    std::filesystem::path staging_;
    File file_;
    bool replace_ = false;
    bool done_ = false;
};

// A list file handed to a program: each line followed by one line feed, UTF-16LE without
// byte-order mark, made anew (a file of that name is replaced in one step). Throws SystemError.
void WriteUtf16LineFile(const std::filesystem::path& destination,
                        std::span<const std::u16string> lines);

// A hidden folder of its own beside the files it stands for, for a writer that creates its output
// itself under a name of its choosing (CipherCore names a decrypted file after the name stored in
// the record). Whatever the writer leaves in it is removed with the folder; only what Publish
// moves out survives.
class StagingFolder {
public:
    // Creates the folder (owner only) in parent. Throws SystemError.
    explicit StagingFolder(const std::filesystem::path& parent);
    StagingFolder(StagingFolder&&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

    // Moves a complete file from the staging folder to destination: its data synced first, never
    // replacing a file of that name (kErrorFileExists), the destination's folder synced after, so
    // the file is durable under its name before the caller removes what it replaces.
    void Publish(const std::filesystem::path& file, const std::filesystem::path& destination);

private:
    std::filesystem::path path_;
};

// True for the name of a staging file or folder of this layer. A writer that was killed leaves it
// behind; a walk over a folder's files leaves it alone instead of taking it for the user's file.
bool IsStagingName(const std::filesystem::path& name);

}  // namespace tarvos::platform
