#pragma once
// FileCrypt as the desktop's default application for the suite's encrypted files
// (kEncryptedMimeType): a desktop entry that starts FileCrypt.exe with the file, made the MIME
// type's default in the account's mimeapps.list, as "xdg-mime default" does. Double-clicking an
// encrypted file then decrypts it and opens the result.

#include <filesystem>
#include <ostream>
#include <string>

namespace tarvos::setup {

inline constexpr char kDecryptHandlerName[] = "tarvos-filecrypt";

struct DecryptHandlerPlaces {
    // XDG data folder: applications/<name>.desktop below it.
    std::filesystem::path dataHome;
    // XDG configuration folder: mimeapps.list in it.
    std::filesystem::path configHome;
    std::string name = kDecryptHandlerName;
};

// XDG_DATA_HOME (else ~/.local/share) and XDG_CONFIG_HOME (else ~/.config).
DecryptHandlerPlaces DefaultDecryptHandlerPlaces();

std::string DecryptDesktopEntry(const std::filesystem::path& fileCrypt);

// The default application of a MIME type in a mimeapps.list text ("a.desktop;b.desktop;"), empty
// when there is none.
std::string DefaultApplications(const std::string& list, const std::string& mimeType);
// The mimeapps.list text with the MIME type's default applications replaced (removed when
// applications is empty); every other line stays as it was.
std::string WithDefaultApplications(const std::string& list, const std::string& mimeType,
                                    const std::string& applications);

// Writes the desktop entry and makes it the default for encrypted files, reporting each step.
// Never throws: what cannot be registered is reported with the reason and left out.
void RegisterDecryptHandler(const std::filesystem::path& fileCrypt,
                            const DecryptHandlerPlaces& places, std::ostream& report);
// Removes the desktop entry that names this FileCrypt and the default that names the entry;
// another installation's entry and another application's default are left alone.
void RemoveDecryptHandler(const std::filesystem::path& fileCrypt,
                          const DecryptHandlerPlaces& places, std::ostream& report);

}  // namespace tarvos::setup
