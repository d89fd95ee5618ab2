#pragma once
// The self-decrypting file the stub runs for: its own module. The decrypted file goes into its
// folder, and messages name it by its Windows path.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::sealstub {

struct StubModule {
    std::u16string path;  // Windows path
    std::filesystem::path hostPath;

    // The folder of the file with a trailing separator.
    std::u16string Folder() const;
};

// The module named on the command line: a Windows path ("C:\...") or a host path, which is taken
// as the Windows path that maps to it. Throws platform::SystemError for a path that maps nowhere.
StubModule ModuleFromArgument(std::string_view argument);

}  // namespace tarvos::sealstub
