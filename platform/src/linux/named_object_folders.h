#pragma once
// Where named objects of the machine (instance markers, kernel objects) live: a file
// "objects/<scope>/<encoded name><ending>" under the machine root. The scope is "Global" for names
// that start with "Global\", else the caller's session ("Session<N>"; "Local\" names it
// explicitly).
//
// "objects" and the scope folders are shared by every account, like /tmp (sticky and
// world-writable), so every step below them refuses symbolic links. Whoever first needs a folder
// makes it; a folder is used only when root or the calling account made it and, when others may
// write to it, it is sticky, since its maker could replace what is in it. When another account
// made a session's folder (ahead of the session's login, or sharing the session id), the caller
// keeps its objects of that session in "Session<N>.<uid>", a folder of its own (mode 0700).
//
// In a session's folder the same goes for each object: only one that root or the calling account
// made is taken (IsTrustedSessionObject). Objects in "Global" are made for every account on
// purpose (the service's channels, the drive request block); their users check who made them.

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
// without create, an invalid descriptor when either folder is missing. Throws SystemError,
// kErrorAccessDenied for "objects" or "Global" made by another account than root or the caller.
UniqueFd OpenScopeFolder(const NamedObjectLocation& location, bool create);

// True for a location in a session's folder rather than in "Global".
bool IsSessionScope(const NamedObjectLocation& location);

// Whether the caller may take the object file it opened at a location: anything in "Global"; in a
// session's folder only a file that root or the calling account made.
bool IsTrustedObjectFile(const NamedObjectLocation& location, int file);

}  // namespace tarvos::platform::detail
