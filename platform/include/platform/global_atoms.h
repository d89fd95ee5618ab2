#pragma once
// The global atom table of a session: GlobalAddAtom, GlobalFindAtom, GlobalDeleteAtom and
// GlobalGetAtomName, shared by every process of the caller's session as on Windows.
//
// String atoms are numbered from 0xC000 to 0xFFFF; names (1 to 255 characters) are compared
// ignoring case. Every GlobalAddAtom of a name counts one reference and every GlobalDeleteAtom
// gives one back; the atom goes with its last reference. An atom outlives the process that added
// it, as on Windows, until it is deleted or the machine root goes. A name "#<decimal>" below
// 0xC000 is an integer atom: that number, without a table entry or a reference count.
//
// The table is the file "atoms.atoms" in the session's folder of named objects (see
// kernel_objects.h), one "atom count name" line per atom, changed under an exclusive lock.
//
// Win32-shaped: failures return 0 (GlobalDeleteAtom: the atom) with the code in LastError():
// kErrorInvalidParameter for a malformed name, kErrorFileNotFound for a name not in the table,
// kErrorInvalidHandle for an atom not in it, kErrorNotEnoughMemory when every number is taken,
// kErrorAccessDenied when the session's table belongs to another account.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvos::platform {

using Atom = uint16_t;

inline constexpr Atom kFirstStringAtom = 0xC000;
inline constexpr size_t kMaximumAtomName = 255;

Atom GlobalAddAtom(std::u16string_view name);
Atom GlobalFindAtom(std::u16string_view name);
// 0 when the reference was given back (or for an integer atom), else the atom.
Atom GlobalDeleteAtom(Atom atom);
// The name of an atom ("#<n>" for an integer atom); nullopt with LastError() when there is none.
std::optional<std::u16string> GlobalGetAtomName(Atom atom);

}  // namespace tarvos::platform
