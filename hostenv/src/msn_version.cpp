/*
 * Refreshes setting item 12 from the installed messenger. The machine registry gives its
 * installation folder, and the program file there is read whole into memory. Its version resource
 * is then parsed, and the product version in the translation chosen for the user's language is
 * written to the settings store. Each failing step throws through FailSystem, so nothing is
 * written unless every step succeeds.
 */
#include "msn_version.h"

#include <cstddef>
#include <vector>

#include "error.h"
#include "languages.h"
#include "paths.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "registry_keys.h"
#include "settings_items.h"
#include "settings_store.h"
#include "system_errors.h"
#include "text_util.h"
#include "version_resource.h"

namespace tarvos::hostenv {
namespace {

namespace registry = platform::registry;

// Program files are read whole; anything larger is not the messenger.
constexpr uint64_t kMaxImageBytes = 64ull << 20;

std::u16string MessengerFolder() {
    const registry::Key key =
        OpenForQuery(registry::Root::kLocalMachine, u"SOFTWARE\\Microsoft\\MSNMessenger");
    // The byte count handed to the query covers 260 characters, and BoundedView then stops at the
    // first terminator or at 260, whichever comes first.
    std::vector<char16_t> buffer(kMaxPath + 1, u'\0');
    uint32_t type = 0;
    uint32_t bytes = kMaxPath * sizeof(char16_t);
    const uint32_t error = key.QueryValue(u"InstallationDirectory", &type,
                                          reinterpret_cast<uint8_t*>(buffer.data()), &bytes);
    // A missing key already threw inside OpenForQuery; a missing or unreadable value throws here
    // with its own system error.
    if (error != 0) FailSystem(error);
    return std::u16string(BoundedView(buffer.data(), kMaxPath));
}

std::vector<uint8_t> ReadImage(const std::u16string& path) {
    platform::File file = platform::File::Open(platform::ToHostPath(path), platform::Access::kRead,
                                               platform::kShareRead | platform::kShareWrite);
    const uint64_t size = file.Size();
    // A file larger than 64 MiB is reported as a missing resource before any buffer of that size
    // is allocated.
    if (size > kMaxImageBytes) FailSystem(kErrorResourceDataNotFound);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    const size_t read = file.Read(std::as_writable_bytes(std::span(image)));
    // The read may deliver fewer bytes than the reported size, so the image is trimmed to what was
    // actually read.
    image.resize(read);
    return image;
}

}  // namespace

void RefreshMsnVersion() {
    const std::u16string program = JoinPath(MessengerFolder(), u"msnmsgr.exe");
    const std::vector<uint8_t> image = ReadImage(program);
    const auto info = ReadVersionInfo(image);
    // A file with no version resource and one with no translations fail the same way.
    if (!info || info->translations.empty()) FailSystem(kErrorResourceDataNotFound);
    const VersionTranslation translation =
        ChooseTranslation(info->translations, UserDefaultLangId());
    const auto version = info->StringValue(translation, u"ProductVersion");
    if (!version) FailSystem(kErrorResourceTypeNotFound);
    WriteItem(item::kMsnVersion, *version);
}

}  // namespace tarvos::hostenv
