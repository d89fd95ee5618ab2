#pragma once
// Folders from which a self-decrypting executable is never opened: the system's, the product's,
// other accounts' application data and the recycle folders.

#include <string>
#include <string_view>
#include <vector>

namespace tarvos::authgate {

class ProtectedFolders {
public:
    // Builds the list for the calling account on this machine.
    static ProtectedFolders Build();
    explicit ProtectedFolders(std::vector<std::u16string> entries, std::u16string windowsFolder);

    // True when the path's upper-case form begins with an entry, or when the path lies directly in
    // the root folder of the Windows folder's drive.
    bool Contains(std::u16string_view path) const;

    const std::vector<std::u16string>& entries() const { return entries_; }

private:
    std::vector<std::u16string> entries_;  // upper case
    std::u16string windowsDriveRoot_;      // "C:\" in upper case
};

// Folder names of the list are compared without regard to ASCII case.
std::u16string ToUpperPath(std::u16string_view path);

}  // namespace tarvos::authgate
