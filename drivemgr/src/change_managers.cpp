/*
 * Runs the two change managers built from a change description. A move hides the Coffer, copies
 * its image file to the temporary path, detaches, renames the copy into the final folder, carries
 * Coffer.dat over and deletes the old image. A resize instead creates and mounts a new image of
 * the requested capacity, copies the Coffer's files into it through a file list saved to disk,
 * checks each copy by CRC-32 and then renames it. RefreshAndClose runs only after a change that
 * completed; any other mode falls back to CPSDManager::Execute.
 */
#include "change_managers.h"

#include <chrono>
#include <thread>
#include <vector>

#include "device_paths.h"
#include "drive_log.h"
#include "hostenv/hostenv.h"
#include "image_files.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "settings_mirror.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

constexpr char16_t kCompanionFile[] = u"Coffer.dat";

// Creates the folder of a Windows path with all its parents; an unmappable path is skipped and
// creation errors are ignored.
void CreateFolderOf(std::u16string_view path) {
    const auto folder = HostPathOf(FolderOfPath(path));
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
}

// Compares canonical host paths, so "." and ".." segments and symbolic links spelling the same
// file still match; an unmappable path never matches.
bool SameFile(std::u16string_view a, std::u16string_view b) {
    const auto hostA = HostPathOf(a);
    const auto hostB = HostPathOf(b);
    if (hostA.empty() || hostB.empty()) return false;
    std::error_code ec;
    return std::filesystem::weakly_canonical(hostA, ec) ==
           std::filesystem::weakly_canonical(hostB, ec);
}

// Item 7: folders left out of a resize, ";"-separated, without a trailing backslash.
std::vector<std::u16string> SkippedFolders() {
    std::vector<std::u16string> folders;
    const std::u16string banner = ReadSetting(kItemEncryptionFolderBanner).value_or(u"");
    size_t start = 0;
    // The <= reads a segment after the last ";"; empty segments, from ";;" or an empty setting,
    // are dropped. "C:\A\;D:\B" gives C:\A and D:\B.
    while (start <= banner.size()) {
        size_t end = banner.find(u';', start);
        if (end == std::u16string::npos) end = banner.size();
        std::u16string folder = banner.substr(start, end - start);
        if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
        if (!folder.empty()) folders.push_back(std::move(folder));
        start = end + 1;
    }
    return folders;
}

}  // namespace

// Drive plus directory: "C:\A\b.vmdf" gives "C:\A\".
std::u16string FolderOfPath(std::u16string_view path) {
    const auto parts = platform::SplitPath(path);
    return parts.drive + parts.directory;
}

// A temporary path "D:\New\x_Temp.vmdf" with old image "C:\Old\Coffer.vmdf" gives
// "D:\New\Coffer.vmdf".
std::u16string FinalImagePath(std::u16string_view tempPath, std::u16string_view oldImagePath) {
    return FolderOfPath(tempPath) + std::u16string(platform::FileNameOf(oldImagePath));
}

void MoveCompanionFile(std::u16string_view oldImagePath, std::u16string_view finalImagePath) {
    const auto oldCompanion = HostPathOf(FolderOfPath(oldImagePath) + kCompanionFile);
    const auto newCompanion = HostPathOf(FolderOfPath(finalImagePath) + kCompanionFile);
    if (oldCompanion.empty() || newCompanion.empty()) return;
    // The old companion is deleted only when the copy succeeded, so a failed copy leaves it where
    // it was.
    if (CopyHidden(oldCompanion, newCompanion)) platform::DeleteFile(oldCompanion);
}

// ---- move

void CPSDChangePSDDiskManager::Execute() {
    // Any mode but a move is left to the base manager.
    if (mode_ != kModeMove) {
        CPSDManager::Execute();
        return;
    }
    try {
        Move();
    } catch (const CSVXException& e) {
        // Only a CheckFreeSpace failure gets here, since Move catches the rest itself;
        // CofferChange then answers DM_OK and does not roll back.
        e.Report();  // a move ends quietly; nothing points elsewhere unless it was renamed
    }
}

void CPSDChangePSDDiskManager::Move() {
    CheckFreeSpace();
    try {
        const std::u16string oldImage = device_.GetImagePath();
        const std::u16string finalPath = FinalImagePath(tempPsdPath_, oldImage);
        // The old image and its companion are deleted after the rename: onto itself, that would
        // delete the Coffer.
        if (SameFile(finalPath, oldImage)) {
            LogLine("CPSDChangePSDDiskManager::Move refused: the image is already there");
            throw CSVXException(kSvxSamePath, 0);
        }
        // The Coffer is hidden first, and a temporary image left by an earlier attempt is removed
        // before the copy is made.
        device_.Hide(true, true);
        if (WinFileExists(tempPsdPath_)) tempDevice_.RemoveDisk(tempPsdPath_);
        CreateFolderOf(tempPsdPath_);
        // psdPath_ holds the source image for the copy, the companion move and the final delete.
        psdPath_ = oldImage;
        uint32_t error = 0;
        // A byte copy of the whole image file; its system error becomes the exception's detail
        // code.
        if (!CopyWholeFile(HostPathOf(psdPath_), HostPathOf(tempPsdPath_), &error)) {
            throw CSVXException(kSvxImageFile, int32_t(error));
        }
        device_.DetachDisk();
        tempDevice_.Info().imagePath = tempPsdPath_;
        // The copy leaves its _Temp name and takes the old image's file name in the new folder.
        tempDevice_.RenameDiskFile(finalPath, 0);
        MoveCompanionFile(psdPath_, finalPath);
        uint32_t ignored = 0;
        // Deletion errors are ignored, so the old image can remain after an otherwise finished
        // move.
        DeleteWithRetries(HostPathOf(psdPath_), &ignored);
    } catch (const CSVXException& e) {
        e.Report();
        // A failure after hiding returns without RefreshAndClose.
        return;
    }
    RefreshAndClose();
}

// ---- resize

void CPSDChangePSDCapacityManager::Execute() {
    if (mode_ != kModeResize) {
        CPSDManager::Execute();
        return;
    }
    // ChangePSDCapacity rethrows its failures, so RefreshAndClose runs only after a complete
    // resize and CofferChange gets the exception to roll back.
    ChangePSDCapacity();
    RefreshAndClose();
}

void CPSDChangePSDCapacityManager::ChangePSDCapacity() {
    CheckFreeSpace();
    try {
        device_.Hide(true, true);
        if (WinFileExists(tempPsdPath_)) {
            LogLine("ChangePSDCapacity exist tempfile, delete it");
            tempDevice_.RemoveDisk(tempPsdPath_);
        }
        CreateFolderOf(tempPsdPath_);
        const std::u16string oldPath = description_.Text("OldPSDPath");
        // NOTHING is the text of a missing key, so a description without OldPSDPath fails here
        // before any disk is detached.
        if (oldPath == kNothing) throw CSVXException(kSvxResizeSource, 0);

        // The source image comes from the device, not from the description; the description's old
        // path serves only the companion move and the cross-drive delete.
        psdPath_ = device_.GetImagePath();
        device_.Info().imagePath = psdPath_;
        device_.DetachDisk();
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // The new image's capacity comes from the description, 55 when the key is missing.
        tempDevice_.Create(tempPsdPath_,
                           uint64_t(description_.Number("Capacity", kDefaultCapacity)), false);
        try {
            tempDevice_.Mount(std::nullopt);
        } catch (const CSVXException& e) {
            // A mount failure keeps its detail code but is raised again as a resize-source
            // failure.
            throw CSVXException(kSvxResizeSource, e.ApiCode());
        }
        tempDevice_.Hide(true, true);

        device_.WorkerOpen();
        // The list of the open Coffer's files, leaving out item 7's folders, is saved before
        // copying; CopyTo and Verify save it again after each entry so that entry states persist.
        device_.Files().Build(SkippedFolders());
        device_.Files().Save(fileListPath_);

        CopyTo(fileListPath_);
        if (const size_t differing = Verify(fileListPath_); differing != 0) {
            // The new image is not a faithful copy: the old one stays the Coffer.
            LogLine("ChangePSDCapacity " + std::to_string(differing) +
                    " copies differ from their source");
            device_.Close();
            tempDevice_.DetachDisk();
            throw CSVXException(kSvxCopyDiffers, 0);
        }

        device_.Close();
        device_.DetachDisk();
        tempDevice_.DetachDisk();

        const std::u16string finalPath = FinalImagePath(tempPsdPath_, psdPath_);
        // RenameDiskFile answering 0 is a failure.
        if (tempDevice_.RenameDiskFile(finalPath, 0) == 0) {
            LogLine("ChangePSDCapacity Rename Failed");
            throw CSVXException(kSvxRenameTemp, 0);
        }
        // Only the folders differ between the two sides, since the companion name is the same:
        // "C:\A\" with "C:\A\" skips the move.
        if (FolderOfPath(oldPath) + kCompanionFile != FolderOfPath(finalPath) + kCompanionFile) {
            MoveCompanionFile(oldPath, finalPath);
        }
        // The old image is deleted only when the final image is on another drive, comparing the
        // first two characters: old "C:\A\x.vmdf" against final "D:\B\x.vmdf" compares "C:" with
        // "D:" and deletes.
        if (oldPath.substr(0, 2) != platform::SplitPath(finalPath).drive.substr(0, 2)) {
            uint32_t ignored = 0;
            DeleteWithRetries(HostPathOf(oldPath), &ignored);
        }
        std::error_code ec;
        // The description and the file list are removed only on success; removal errors are
        // ignored.
        if (descriptionFile_) std::filesystem::remove(*descriptionFile_, ec);
        std::filesystem::remove(fileListPath_, ec);
        LogLine("CPSDChangePSDCapacityManager::ChangePSDCapacity=>Success Complate!!");
        LogLine("ChangePSDCapacity End Succ");
    } catch (const CSVXException& e) {
        e.Report();
        char codes[64];
        // Both codes are logged in hex before the exception is raised again to the caller.
        std::snprintf(codes, sizeof codes, "[%x/%x]", unsigned(e.ApCode()), unsigned(e.ApiCode()));
        LogLine(std::string("ChangePSDCapacity End Failed, excpetion code:") + codes);
        throw;
    }
}

void CPSDChangePSDCapacityManager::CopyTo(const std::filesystem::path& listFile) {
    // Both workers are opened before entries are copied from one device path to the other.
    device_.Worker().Open();
    tempDevice_.Worker().Open();
    FileList& files = device_.Files();
    bool failed = false;
    uint32_t lastError = 0;
    for (auto& entry : files.Entries()) {
        // Verified entries are skipped; entries copied but not yet verified are copied again.
        if (entry.state == CopyState::kDone) continue;
        const auto source = DeviceHostPath(entry.source);
        const auto destination = DeviceHostPath(entry.destination);
        // A folder is created with its source's attributes and goes straight to done, as there is
        // no content to check.
        if (entry.folder) {
            std::error_code ec;
            std::filesystem::create_directories(destination, ec);
            if (const auto attributes = platform::GetFileAttributes(source)) {
                platform::SetFileAttributes(destination, *attributes);
            }
            entry.state = CopyState::kDone;
        } else if (CopyWholeFile(source, destination, &lastError)) {
            entry.state = CopyState::kCopied;
        } else {
            LogLine(u"CopyTo failed: " + entry.source);
            failed = true;
            // A failed file keeps its state and skips the save; the loop goes on, and after all
            // entries the error left in lastError is raised.
            continue;
        }
        files.Save(listFile);
    }
    if (failed) throw CSVXException(kSvxCopyFiles, int32_t(lastError));
}

size_t CPSDChangePSDCapacityManager::Verify(const std::filesystem::path& listFile) {
    tempDevice_.Worker().Open();
    FileList& files = device_.Files();
    size_t differing = 0;
    for (auto& entry : files.Entries()) {
        // Folders and entries already done are skipped.
        if (entry.state == CopyState::kDone || entry.folder) continue;
        const auto crc = FileCrc32(DeviceHostPath(entry.destination));
        // A copy that cannot be read counts as differing; the stored CRC is signed, so the
        // computed one is cast before comparing.
        if (crc && int32_t(*crc) == entry.crc) {
            entry.state = CopyState::kDone;
        } else {
            entry.state = CopyState::kDiffers;
            ++differing;
        }
        files.Save(listFile);
    }
    return differing;
}

}  // namespace tarvos::drivemgr
