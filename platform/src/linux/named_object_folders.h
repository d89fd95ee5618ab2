#pragma once
// Where named objects of the machine (instance markers, kernel objects) live: a file
// "objects/<scope>/<encoded name><ending>" under the machine root. The scope is "Global" for names
// that start with "Global\", else the caller's session ("Session<N>"; "Local\" names it
// explicitly).
//
// "objects" and the scope folders are shared by every account, like /tmp (sticky and
// world-writable), so every step below them refuses symbolic links.

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarvos::platform::detail {

struct NamedObjectLocation {
    std::string scope;     // "Global" or "Session<N>"
    std::string fileName;  // "<encoded name><ending>"
};

// Throws SystemError(kErrorInvalidName) for a name that is empty once its prefix is removed; what
// names the kind of object in that message.
NamedObjectLocation LocateNamedObject(std::u16string_view name, std::string_view ending,
                                      std::string_view what);

// The scope folder of a location, made (with "objects") when create is set and it is missing;
// without create, an invalid descriptor when either folder is missing. Throws SystemError.
UniqueFd OpenScopeFolder(const NamedObjectLocation& location, bool create);

}  // namespace tarvos::platform::detail
