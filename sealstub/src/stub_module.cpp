/*
 * Derives the stub module's Windows and host paths from the command-line argument and gives the
 * Windows path's folder.
 */
#include "stub_module.h"

#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::sealstub {
namespace {

bool IsWindowsPath(std::u16string_view path) {
    // An ASCII drive letter and a colon decide it, so "c:x" counts too; nothing after the colon is
    // checked.
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

}  // namespace

std::u16string StubModule::Folder() const {
    // Either separator counts: "C:\a\b.exe" gives "C:\a\", while "b.exe" gives an empty folder,
    // which RunDecryptRequest refuses.
    const size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

StubModule ModuleFromArgument(std::string_view argument) {
    const std::u16string wide = platform::Utf8ToWide(argument);
    StubModule module;
    if (IsWindowsPath(wide)) {
        module.hostPath = platform::ToHostPath(wide);
        module.path = wide;
    } else {
        // A relative host path is resolved against the working directory and normalised before it
        // is mapped to a Windows path.
        module.hostPath = std::filesystem::absolute(std::filesystem::path(std::string(argument)))
                              .lexically_normal();
        module.path = platform::ToWindowsPath(module.hostPath);
    }
    return module;
}

}  // namespace tarvos::sealstub
