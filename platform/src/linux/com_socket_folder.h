#pragma once
// Where an account's local servers listen: "<machine root>/com/<uid>/", a folder that belongs to
// the account and is closed to every other (0700). "com" itself is shared by every account and
// sticky, like /tmp. In the account's folder, per class "{CLSID}":
//   {CLSID}.sock    the running server's listening socket
//   {CLSID}.server  locked by the server that serves the class (one per account)
//   {CLSID}.start   locked by an activation while it starts the server (one start at a time)
//   {CLSID}.log     the output of the server's last start
// Sockets are reached through the folder's descriptor (/proc/self/fd/N/name), so the root's path
// may be of any length and no step is followed as a symbolic link.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/unique_fd.h"

namespace tarvos::platform::com::detail {

// The calling account's folder, made when missing. Throws SystemError(kErrorAccessDenied) when it
// is not a folder of the account's (a link, another account's folder); a folder of the account's
// that others may enter is closed again.
UniqueFd OpenAccountFolder();

std::string FileNameFor(const Guid& clsid, const char* ending);

enum class ConnectResult { kConnected, kNoServer, kOtherAccount };
// Connects to the class's socket in the folder; kOtherAccount when the listener runs as another
// account (the descriptor is then closed).
ConnectResult ConnectToClass(const UniqueFd& folder, const Guid& clsid, UniqueFd& out);

// Binds and listens on the class's socket, replacing a socket a dead server left behind. Throws
// SystemError.
UniqueFd ListenForClass(const UniqueFd& folder, const Guid& clsid);

// Takes an exclusive lock on "<folder>/<clsid><ending>", trying until the deadline; an invalid
// descriptor when another process held it all along. Throws SystemError.
UniqueFd LockClassFile(const UniqueFd& folder, const Guid& clsid, const char* ending,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace tarvos::platform::com::detail
