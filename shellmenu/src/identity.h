#pragma once
// ShellMenu's identity in the registry and among the family's context-menu handlers.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/com/guid.h"

namespace tarvos::shellmenu {

namespace com = platform::com;

inline constexpr com::Guid kClsid = com::MakeGuid("{B1B294FE-EC1E-4fef-AF68-D34CE3E38157}");
inline constexpr com::Guid kAppId = com::MakeGuid("{7E1D0083-B031-4D5C-88F2-0807538AB8A4}");
inline constexpr com::Guid kTypeLibId = com::MakeGuid("{3AFA9C89-A296-45ad-B313-D38BA37EA940}");

// The global atoms that mark the family's top-level entries, in their order of placement.
inline constexpr std::array<std::u16string_view, 19> kFamilyIdentifiers = {
    u"{6C85B55D-A14F-4f61-9EAD-CC44A94C5F82}", u"{67BE4294-E89D-409c-BF91-3BC2D26F3D25}",
    u"{EEE79A2B-1AF3-4fc1-8E88-22FE6FFC13BF}", u"{743F6C8F-86C8-4a81-B257-53D42F28A6CC}",
    u"{4371DB8C-D804-41a2-A42E-53FFF9EE5512}", u"{7CB3BC70-A8D7-42b3-9068-AF6DAC511D77}",
    u"{739D4EE6-91F1-4ef3-8A63-BA4F5DAB091E}", u"{B5A67F41-D580-41cf-86CF-8195DF9D0D09}",
    u"{020CF414-9318-4951-9474-E9A323B98E0B}", u"{A170759E-A819-4762-856A-9130D04B0BCA}",
    u"{00BF79D4-D7B2-4add-9404-DFC2973C7304}", u"{7DF89F42-67CF-4684-B78B-25D9CB7842B5}",
    u"{8B120303-3A7F-4a6c-B96B-C5F9AE76D810}", u"{FD4024E6-1225-4f84-92BF-A37C40B50D4B}",
    u"{F84BC4C4-E0B6-43b0-9670-64E8E5872553}", u"{7664031D-8DEF-4010-AA0A-582D1FC5A27C}",
    u"{3AEF3F59-DA37-4207-964A-BB532E2027A3}", u"{9F92BCD9-CB3B-4f83-AB39-0CE0C9010A92}",
    u"{890363CD-4DA7-407d-B1DF-A19DBD4A3A59}"};
inline constexpr size_t kOwnFamilyIndex = 1;

// The item data of the submenu's entries: which command each stands for, so that a host that
// shows the entries elsewhere (tarvos-menu) can name them.
inline constexpr uintptr_t kEntryEncrypt = 1;
inline constexpr uintptr_t kEntryDecrypt = 2;
inline constexpr uintptr_t kEntryMove = 3;

inline constexpr std::u16string_view kHelpText =
    u"This is the context menu of Qarn File Encryption program.";

}  // namespace tarvos::shellmenu
