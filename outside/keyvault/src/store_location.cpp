/*
 * Keeps the process's chosen store folder in a mutex-guarded global and turns a folder into the
 * store file's host path. RememberStoreFolder validates the folder through StoreFileOf before
 * storing it, so only folders that map to an absolute host path are ever remembered. An empty
 * remembered folder means none was set.
 */
#include "store_location.h"

#include <mutex>

#include "keyvault/key_store.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

std::mutex folderMutex;
std::u16string rememberedFolder;

}  // namespace

void RememberStoreFolder(std::u16string_view folder) {
    StoreFileOf(folder);
    const std::lock_guard lock(folderMutex);
    rememberedFolder = folder;
}

std::u16string RememberedStoreFolder() {
    const std::lock_guard lock(folderMutex);
    if (rememberedFolder.empty()) Fail(RIZU_E_NOT_INITIALIZED);
    return rememberedFolder;
}

std::filesystem::path StoreFileOf(std::u16string_view folder) {
    if (folder.empty()) Fail(RIZU_E_INVALID_ARGUMENT);
    std::u16string path(folder);
    // A separator is added only when one is missing, so a folder with or without a trailing
    // separator yields the same file path.
    if (path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
    for (const char c : std::string_view(keyvault::kKeyStoreFileName))
        path.push_back(char16_t(c));
    try {
        std::filesystem::path host = platform::ToHostPath(path);
        if (!host.is_absolute()) Fail(RIZU_E_INVALID_ARGUMENT);
        return host.lexically_normal();
    } catch (const platform::SystemError&) {
        Fail(RIZU_E_INVALID_ARGUMENT);
    }
}

}  // namespace tarvos::vault
