/*
 * Converts between host paths and the Windows paths CipherCore uses, through the platform path
 * helpers.
 */
#include "path_mapping.h"

#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::cli {

std::u16string ToCipherCorePath(const std::filesystem::path& hostPath) {
    return platform::ToWindowsPath(std::filesystem::absolute(hostPath));
}

std::filesystem::path FromCipherCorePath(std::u16string_view windowsPath) {
    try {
        return platform::ToHostPath(windowsPath);
    } catch (const platform::SystemError&) {
        // ToHostPath throws when no drive maps the path, so the message falls back to the Windows
        // text as UTF-8.
        return platform::WideToUtf8(windowsPath);
    }
}

}  // namespace tarvos::cli
