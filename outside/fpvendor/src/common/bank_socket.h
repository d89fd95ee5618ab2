#pragma once
// Where a bank service listens and who may talk to it. One service runs per account and session;
// its socket is "<machine root>/vendor/pnsvc/<uid>/<session>.sock" in a folder that belongs to the
// account alone (0700), beside the lock file that keeps a second service of the same account and
// session from starting. "vendor/pnsvc" itself is open to every account and sticky, like /tmp.
// Both ends check the other's credentials: a connection is between processes of one uid only.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "unique_fd.h"

namespace tarvos::fpvendor::bank_socket {

struct Location {
    std::filesystem::path folder;
    std::filesystem::path socket;
    std::filesystem::path lock;
};

Location LocationFor(uint32_t uid, uint32_t session);
// The calling process's account and session.
Location OwnLocation();

// Makes "vendor/pnsvc", open to every account: done at installation, where only root may write
// the machine root. Throws std::runtime_error.
void PrepareSharedFolders();
// Makes the shared folders and the account's private folder. Throws std::runtime_error when the
// account's folder exists but is not a folder of the caller's closed to everyone else.
void PrepareFolder(const Location& location);
bool IsPrivateFolder(const std::filesystem::path& folder);

// Connects to the service of the location. An invalid descriptor when no service listens, the
// folder is not the caller's private folder or the listener is another account's.
UniqueFd Connect(const Location& location);

}  // namespace tarvos::fpvendor::bank_socket
