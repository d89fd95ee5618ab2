#pragma once
// Local (Unix domain) stream sockets named by a path, and the account at the other end.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/unique_fd.h"

namespace tarvos::platform {

// Connects to the socket listening at the path; an invalid descriptor when nothing listens there
// or the connection is refused. Throws SystemError (kErrorFilenameExcedRange) for a path longer
// than a socket address holds.
UniqueFd ConnectLocalSocket(const std::filesystem::path& path);

// The uid of the process at the other end of a connected local socket, as the system saw it when
// the connection was made; nullopt when it cannot be asked (not such a socket).
std::optional<uint32_t> PeerUid(int socket);
// The process id of the other end, as seen at the connection; nullopt when it cannot be asked.
std::optional<uint32_t> PeerProcessId(int socket);

}  // namespace tarvos::platform
