/*
 * Maps Windows paths to host paths and performs file steps on them: deletes and moves that retry,
 * whole-file copies, and a pending-deletion list kept in the product's data folder.
 * DeleteAtNextStart appends a path to that list, and DeletePendingFiles later works through it,
 * then rewrites or removes it. Errors from the standard library are turned into Windows error
 * codes for callers.
 */
#include "image_files.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "drive_log.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace tarvos::drivemgr {
namespace {

// Ten attempts with a pause before each one except the first give at most nine pauses, 4.5 seconds
// in all.
constexpr int kTries = 10;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr char16_t kPendingList[] = u"PendingDelete.lst";
// Only paths with this ending are ever deleted from the pending list.
constexpr std::u16string_view kDeferredEnding = u"_Temp.vmdf";

uint32_t ErrorOf(const std::error_code& ec) {
    // An empty error code maps to 0.
    return ec ? platform::WinErrorFromErrno(ec.value()) : 0;
}

std::filesystem::path PendingListPath() {
    return HostPathOf(ProductUtility::GetPath(ProductUtility::kDataFolder) + kPendingList);
}

}  // namespace

std::filesystem::path HostPathOf(std::u16string_view windowsPath) {
    if (windowsPath.empty()) return {};
    // Only a SystemError from the mapping becomes an empty path; other exceptions pass on.
    try {
        return platform::ToHostPath(windowsPath);
    } catch (const platform::SystemError&) {
        return {};
    }
}

bool WinFileExists(std::u16string_view windowsPath) {
    const auto host = HostPathOf(windowsPath);
    std::error_code ec;
    // Folders and paths that cannot be mapped count as absent.
    return !host.empty() && std::filesystem::is_regular_file(host, ec);
}

bool DeleteWithRetries(const std::filesystem::path& file, uint32_t* error) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt != 0) std::this_thread::sleep_for(kRetryPause);
        std::error_code ec;
        // symlink_status is used so that a dangling link still counts as present and gets deleted.
        // If the status cannot be read at all, exists() is also false and the file counts as gone.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
        if (platform::DeleteFile(file)) return true;
        // Each failed attempt records kErrorAccessDenied, whatever the cause.
        if (error != nullptr) *error = platform::kErrorAccessDenied;
    }
    return false;
}

bool MoveWithRetries(const std::filesystem::path& from, const std::filesystem::path& to,
                     uint32_t* error) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt != 0) std::this_thread::sleep_for(kRetryPause);
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (!ec) return true;
        // Across volumes, a copy followed by a retried delete replaces the rename, so a single
        // attempt here can wait through ten deletion attempts. A failed copy leaves its error and
        // moves on to the next attempt.
        if (ec == std::errc::cross_device_link) {
            // Another volume: copy, then let go of the source.
            if (CopyWholeFile(from, to, error)) return DeleteWithRetries(from, error);
            continue;
        }
        if (error != nullptr) *error = ErrorOf(ec);
    }
    return false;
}

bool CopyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to,
                   uint32_t* error) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec && error != nullptr) *error = ErrorOf(ec);
    // error is written only on failure.
    return !ec;
}

bool CopyHidden(const std::filesystem::path& from, const std::filesystem::path& to) {
    uint32_t error = 0;
    if (!CopyWholeFile(from, to, &error)) return false;
    // If the attributes cannot be read, the start value is normal; the normal bit is cleared
    // before hidden is added.
    const uint32_t attributes = platform::GetFileAttributes(to).value_or(platform::kAttrNormal);
    return platform::SetFileAttributes(
        to, (attributes & ~uint32_t(platform::kAttrNormal)) | platform::kAttrHidden);
}

void DeleteAtNextStart(std::u16string_view windowsPath) {
    const auto list = PendingListPath();
    if (list.empty()) return;
    // Appends one UTF-8 line. Nothing is written when the list path cannot be mapped, and write
    // failures are not reported.
    std::ofstream out(list, std::ios::app | std::ios::binary);
    out << platform::WideToUtf8(windowsPath) << '\n';
}

void DeletePendingFiles() {
    const auto list = PendingListPath();
    std::error_code ec;
    if (list.empty() || !std::filesystem::exists(list, ec)) return;
    std::vector<std::string> kept;
    {
        // Reading happens in its own scope, so the file is closed before it is removed or
        // rewritten.
        std::ifstream in(list, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const std::u16string path = platform::Utf8ToWide(line);
            // Only temporary images are ever listed; anything else is not ours to delete.
            if (!path.ends_with(kDeferredEnding)) continue;
            const auto host = HostPathOf(path);
            if (host.empty()) continue;
            // Only lines whose file still exists after a failed delete are kept. Lines with
            // another ending or a path that cannot be mapped drop out of the list.
            if (!platform::DeleteFile(host) && std::filesystem::exists(host, ec)) {
                kept.push_back(line);
            }
        }
    }
    if (kept.empty()) {
        std::filesystem::remove(list, ec);
        return;
    }
    std::ofstream out(list, std::ios::trunc | std::ios::binary);
    for (const auto& line : kept)
        out << line << '\n';
}

}  // namespace tarvos::drivemgr
