/*
 * Places the service socket and lock of each account and session under the machine root, and
 * guards connections to them. PrepareFolder makes the two shared sticky folders and then the
 * account's 0700 folder, and insists that it passes IsPrivateFolder. Connect repeats that check
 * before connecting, then demands that the listener's uid match the caller's, answering an empty
 * descriptor otherwise. Platform SystemErrors are recast as std::runtime_error, except where a
 * failure only means the folder is not private or a mode could not be widened.
 */
#include "bank_socket.h"

#include <stdexcept>
#include <string>

#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/local_socket.h"
#include "platform/machine_root.h"
#include "platform/win_error.h"

namespace tarvos::fpvendor::bank_socket {
namespace {

namespace fs = std::filesystem;

// 01777 gives read, write and search to every account, plus the sticky bit.
constexpr uint32_t kSharedFolderMode = 01777;
constexpr uint32_t kPrivateFolderMode = 0700;

// Makes a folder open to every account (sticky: nobody removes another's entries).
void MakeSharedFolder(const fs::path& folder) {
    try {
        // A false answer skips the mode change, so a folder made earlier keeps whatever mode it
        // has.
        if (!platform::MakeFolder(folder, kSharedFolderMode)) return;
    } catch (const platform::SystemError& e) {
        throw std::runtime_error("cannot make " + folder.string() + ": " + e.what());
    }
    try {
        platform::SetFileMode(folder, kSharedFolderMode);  // past the umask
    } catch (const platform::SystemError&) {
        // The folder is there; a mode the umask narrowed only keeps other accounts out.
    }
}

}  // namespace

Location LocationFor(uint32_t uid, uint32_t session) {
    Location location;
    // For example, uid 1000 and session 3 give <root>/vendor/pnsvc/1000/3.sock and 3.lock.
    location.folder = platform::MachineRoot() / "vendor" / "pnsvc" / std::to_string(uid);
    location.socket = location.folder / (std::to_string(session) + ".sock");
    location.lock = location.folder / (std::to_string(session) + ".lock");
    return location;
}

Location OwnLocation() {
    return LocationFor(platform::CurrentUid(), platform::CurrentSessionId());
}

bool IsPrivateFolder(const fs::path& folder) {
    try {
        const auto status = platform::StatusOf(folder, false);
        // Any group or other permission bit fails the check: 0750 is refused, while 0700 passes.
        return status && status->kind == platform::FileStatus::Kind::kFolder &&
               status->owner == platform::CurrentUid() && (status->mode & 0077) == 0;
    } catch (const platform::SystemError&) {
        return false;
    }
}

void PrepareSharedFolders() {
    MakeSharedFolder(platform::MachineRoot() / "vendor");
    MakeSharedFolder(platform::MachineRoot() / "vendor" / "pnsvc");
}

void PrepareFolder(const Location& location) {
    PrepareSharedFolders();
    try {
        // The result is ignored because the IsPrivateFolder check below decides, whether the
        // folder is new or already there.
        platform::MakeFolder(location.folder, kPrivateFolderMode);
    } catch (const platform::SystemError& e) {
        throw std::runtime_error("cannot make " + location.folder.string() + ": " + e.what());
    }
    if (!IsPrivateFolder(location.folder)) {
        throw std::runtime_error(location.folder.string() +
                                 " is not a private folder of this account");
    }
}

UniqueFd Connect(const Location& location) {
    if (!IsPrivateFolder(location.folder)) return {};
    UniqueFd fd;
    try {
        fd = platform::ConnectLocalSocket(location.socket);
    } catch (const platform::SystemError& e) {
        throw std::runtime_error(e.what());
    }
    // The peer uid check refuses a listener of another account, even inside a folder that passed
    // the private check.
    if (!fd.valid() || platform::PeerUid(fd.get()) != platform::CurrentUid()) return {};
    return fd;
}

}  // namespace tarvos::fpvendor::bank_socket
