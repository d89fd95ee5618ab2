/*
 * Maps the Windows known folders onto fixed drive-C paths, and makes an account's profile folders
 * on the host. TempFolder and EnsureProfile are the only calls that touch the disk; the other
 * getters only build strings. Making starts at the host's C:\Users and goes one level at a time,
 * each through the descriptor of its parent, never following a symbolic link. When the process
 * runs as root, each folder it makes, or finds owned by another uid, is given to the account and
 * its primary group.
 */
#include "platform/known_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// C:\Users can be listed and entered by every account; each profile folder below it only by its
// owner.
constexpr mode_t kUsersFolderMode = 0755;
constexpr mode_t kProfileFolderMode = 0700;

// Owns a descriptor and closes it on destruction unless release() has handed it on, so a throw
// between openat and the return in OpenOwnFolder does not leak it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Falls back to the uid as the group when the lookup fails or finds no entry: uid 1000 with no
// passwd entry gives gid 1000, as does an entry too large for the 16 KiB buffer.
uint32_t PrimaryGroupOf(uint32_t uid) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid_t(uid), &pw, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return uint32_t(found->pw_gid);
    }
    return uid;
}

// Makes (when missing) and opens the folder `name` inside the open folder `parent`, never following
// a symbolic link: a profile belongs to its account, which must not be able to point a service
// running as root at another folder. Root gives the folder to the account.
int OpenOwnFolder(int parent, const char* name, uint32_t uid, uint32_t gid, const fs::path& shown) {
    // EEXIST is accepted, so a later call reopens the folder an earlier call made.
    const bool made = ::mkdirat(parent, name, kProfileFolderMode) == 0;
    if (!made && errno != EEXIST) ThrowErrno(errno, "make folder", shown.string());
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "open folder", shown.string());
    Fd guard(fd);
    // mkdirat's mode is narrowed by the umask, so a new folder gets 0700 back here; a folder that
    // already existed keeps its mode.
    if (made && ::fchmod(fd, kProfileFolderMode) != 0) ThrowErrno(errno, "chmod", shown.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0) ThrowErrno(errno, "stat", shown.string());
    // Only root hands folders over; for any other caller ownership stays as it is.
    if (::geteuid() == 0 && (made || st.st_uid != uid) &&
        ::fchown(fd, uid_t(uid), gid_t(gid)) != 0) {
        ThrowErrno(errno, "chown", shown.string());
    }
    return guard.release();
}

// The profile's folders: C:\Users\<name>, AppData, AppData\Local, AppData\Roaming, and
// AppData\Local\Temp with `temp`.
void MakeProfileFolders(const Account& account, bool temp) {
    const std::string name = WideToUtf8(account.name);
    // The name becomes a single path component under Users, so it may not be empty, "." or "..",
    // or contain '/'.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throw SystemError(kErrorInvalidName, "not an account name for a profile: " + name);
    }
    const fs::path users = ToHostPath(u"C:\\Users");
    // ENOENT means a parent of Users is missing, so the whole chain is made; the chmod after each
    // mkdir undoes the umask.
    if (::mkdir(users.c_str(), kUsersFolderMode) == 0) {
        ::chmod(users.c_str(), kUsersFolderMode);
    } else if (errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(users, ec);
        if (ec) ThrowErrno(ec.value(), "make folder", users.string());
        ::chmod(users.c_str(), kUsersFolderMode);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "make folder", users.string());
    }
    // The profile chain is resolved from this descriptor rather than from a path.
    const Fd usersFd(::open(users.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (usersFd.get() < 0) ThrowErrno(errno, "open folder", users.string());
    const uint32_t uid = account.uid;
    const uint32_t gid = PrimaryGroupOf(uid);
    const fs::path profile = users / name;
    // Made in this order: profile, AppData, Local, Roaming. Each descriptor serves only as the
    // parent of the next and closes when the function ends.
    const Fd profileFd(OpenOwnFolder(usersFd.get(), name.c_str(), uid, gid, profile));
    const Fd appData(OpenOwnFolder(profileFd.get(), "AppData", uid, gid, profile / "AppData"));
    const Fd local(OpenOwnFolder(appData.get(), "Local", uid, gid, profile / "AppData" / "Local"));
    const Fd roaming(
        OpenOwnFolder(appData.get(), "Roaming", uid, gid, profile / "AppData" / "Roaming"));
    if (temp) {
        // Opened only so that Temp gets made; the descriptor closes at once.
        const Fd tempFd(
            OpenOwnFolder(local.get(), "Temp", uid, gid, profile / "AppData" / "Local" / "Temp"));
    }
}

}  // namespace

std::u16string WindowsFolder() {
    return u"C:\\Windows";
}

std::u16string ProgramFilesFolder() {
    return u"C:\\Program Files";
}

std::u16string CommonAppDataFolder() {
    return u"C:\\ProgramData";
}

// Only builds the string; nothing on disk is made or looked at.
std::u16string ProfileFolder(const Account& account) {
    return u"C:\\Users\\" + account.name;
}

std::u16string LocalAppDataFolder(const Account& account) {
    return ProfileFolder(account) + u"\\AppData\\Local";
}

std::u16string RoamingAppDataFolder(const Account& account) {
    return ProfileFolder(account) + u"\\AppData\\Roaming";
}

std::u16string StartMenuFolder(const Account& account) {
    return RoamingAppDataFolder(account) + u"\\Microsoft\\Windows\\Start Menu";
}

std::u16string TempFolder(const Account& account) {
    // The folders, Temp included, exist before the path is returned; a failure to make them throws
    // instead.
    MakeProfileFolders(account, true);
    return LocalAppDataFolder(account) + u"\\Temp";
}

void EnsureProfile(const Account& account) {
    MakeProfileFolders(account, false);
}

}  // namespace tarvos::platform
