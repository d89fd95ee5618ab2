#pragma once
// Profile folders as the registry's profile list records them.

#include <string>
#include <string_view>

namespace tarvos::authgate {

// HKLM "...\ProfileList\<sid>" ProfileImagePath with a leading "%systemroot%" or "%SystemDrive%"
// replaced by its value; empty when the key or the value cannot be read.
std::u16string ProfileImagePathOf(std::u16string_view sid);

// A profile path with a leading "%systemroot%" (12 characters) or "%SystemDrive%" (13 characters)
// replaced, when the text holds that token.
std::u16string ExpandProfilePath(std::u16string text);

// The account's key-store folder ("...\Qarnco\Tarvos\Data\" below its local application data);
// empty when its profile is not recorded.
std::u16string KeyStoreFolderOf(std::u16string_view sid);

}  // namespace tarvos::authgate
