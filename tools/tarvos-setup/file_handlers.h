#pragma once
// The handlers that let a user open a self-decrypting file: a binfmt_misc entry (the kernel runs
// SealStub.exe for a file that carries the stub's signature) and, for the desktop, a MIME type
// recognised by the same signature with a .desktop entry that opens it with SealStub.exe.
//
// The same MIME package names the suite's encrypted files (kEncryptedMimeType): a record's marker
// at the start of the file (the little-endian word 0xF8EBD6 with the kind 0x02 or 0x04 below it)
// or the ending ".trv", so every file manager can tell them apart.

#include <filesystem>
#include <ostream>
#include <string>

namespace tarvos::setup {

inline constexpr char kHandlerName[] = "tarvos-sealstub";
inline constexpr char kSealedMimeType[] = "application/x-tarvos-sealed";
inline constexpr char kEncryptedMimeType[] = "application/x-tarvos-encrypted";

struct HandlerPlaces {
    // XDG data folder: mime/packages/<name>.xml and applications/<name>.desktop below it.
    std::filesystem::path dataHome;
    // The binfmt_misc file system.
    std::filesystem::path binfmtFolder;
    std::string name = kHandlerName;
};

// A path a desktop or handler entry can carry as it is: absolute, no field separator of
// binfmt_misc, nothing a desktop entry would have to quote or expand.
bool IsPlainPath(const std::filesystem::path& path);
// A file's whole contents; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);
// Writes a file under a temporary name beside it and renames it into place, making its folders.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& text);

// Refreshes a desktop cache (update-mime-database, update-desktop-database) for a folder when its
// tool is installed; a handler works without it after the desktop's next scan.
void RefreshCache(const char* tool, const std::filesystem::path& folder);

// XDG_DATA_HOME (else ~/.local/share) and TARVOS_BINFMT_MISC (else /proc/sys/fs/binfmt_misc).
HandlerPlaces DefaultHandlerPlaces();

// The registration line binfmt_misc takes: "MZ" at offset 0 and the stub signature after the DOS
// header, matched through a mask; the interpreter is the stub program.
std::string BinfmtRegistration(const std::string& name, const std::filesystem::path& interpreter);
std::string MimePackage();
std::string DesktopEntry(const std::filesystem::path& stubProgram);

// Registers both handlers for the stub program, reporting each step. Never throws: a handler that
// cannot be registered is reported with the reason and left out. The binfmt entry needs root and
// a writable binfmt_misc.
void RegisterFileHandlers(const std::filesystem::path& stubProgram, const HandlerPlaces& places,
                          std::ostream& report);
// Removes the handlers that name this stub program (another installation's are left alone).
void RemoveFileHandlers(const std::filesystem::path& stubProgram, const HandlerPlaces& places,
                        std::ostream& report);

}  // namespace tarvos::setup
