/*
 * Copies or moves a list of files and folders into a target folder, counting each entry in a
 * TransferResult as done, skipped or failed. TransferInto picks each source's name under the
 * target and hands it to TransferOne. TransferOne skips links, staging names and any source that
 * contains its own target, recreates folders and recurses into their children, and gives plain
 * files to CopyOne. CopyOne asks before replacing an existing target and writes through a
 * StagedFile that it publishes only after the last chunk.
 */
#include "file_transfer.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "ui_log.h"

namespace tarvos::driveui {
namespace {

namespace fs = std::filesystem;

// Read buffer of 1 MiB (1 << 20 bytes); a larger file takes several Read and Write rounds.
constexpr size_t kChunk = 1 << 20;

// Copies one file to its published place; false when it was kept (the user said no).
bool CopyOne(const fs::path& source, const fs::path& target, const OverwriteQuestion& overwrite) {
    std::error_code error;
    // symlink_status counts even a dangling link at the target as existing. Without an overwrite
    // callback, an existing target is always kept.
    const bool exists = fs::exists(fs::symlink_status(target, error));
    if (exists && (!overwrite || !overwrite(target))) return false;
    platform::File in = platform::File::Open(source, platform::Access::kRead, platform::kShareRead);
    platform::StagingOptions options;
    // Only the source's permission bits carry over.
    options.mode = in.Status().mode & 0777;
    options.replace = exists;
    platform::StagedFile out(target, options);
    std::vector<std::byte> buffer(kChunk);
    for (;;) {
        const size_t got = in.Read(buffer);
        if (got == 0) break;
        out.file().Write(std::span<const std::byte>(buffer.data(), got));
    }
    // Reached only after Read returned 0, so an exception from Read or Write leaves before
    // anything is published.
    out.Publish();
    return true;
}

void TransferOne(const fs::path& source, const fs::path& target, bool move,
                 const OverwriteQuestion& overwrite, TransferResult& result) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error || fs::is_symlink(status) || platform::IsStagingName(source.filename())) {
        ++result.skipped;
        return;
    }
    // A file onto itself, or a folder into itself, would be lost or never end.
    const fs::path from = fs::weakly_canonical(source, error);
    const fs::path to = fs::weakly_canonical(target, error);
    if (!error &&
        std::mismatch(from.begin(), from.end(), to.begin(), to.end()).first == from.end()) {
        ++result.skipped;
        return;
    }
    if (fs::is_directory(status)) {
        fs::create_directory(target, error);
        if (error && !fs::is_directory(target)) {
            ++result.failed;
            return;
        }
        std::vector<fs::path> children;
        for (const auto& entry : fs::directory_iterator(source, error)) {
            children.push_back(entry.path());
        }
        if (error) {
            ++result.failed;
            return;
        }
        for (const fs::path& child : children) {
            TransferOne(child, target / child.filename(), move, overwrite, result);
        }
        // A moved folder goes only when everything in it went.
        if (move) fs::remove(source, error);
        return;
    }
    try {
        if (!CopyOne(source, target, overwrite)) {
            ++result.skipped;
            return;
        }
        // The source is deleted only after CopyOne published the copy; a failed delete is only
        // logged and still counts as done.
        if (move && !platform::DeleteFile(source)) {
            LogLine(u"PSDMoveFile copied but could not remove " + source.u16string());
        }
        ++result.done;
    } catch (const platform::SystemError& failure) {
        LogFormat("PSDMoveFile/PSDCopyFile %s failed: %s", source.string().c_str(), failure.what());
        ++result.failed;
    }
}

}  // namespace

TransferResult TransferInto(const std::vector<fs::path>& sources, const fs::path& targetFolder,
                            bool move, const OverwriteQuestion& overwrite) {
    TransferResult result;
    for (const fs::path& source : sources) {
        fs::path name = source.filename();
        // A source ending in a separator, e.g. C:/work/dir/, has an empty filename, so the last
        // folder name dir is used.
        if (name.empty()) name = source.parent_path().filename();
        TransferOne(source, targetFolder / name, move, overwrite, result);
    }
    return result;
}

}  // namespace tarvos::driveui
