#include "registry_hive.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/win_error.h"

namespace tarvos::platform::registry::detail {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kRegistryFolderMode = 0755;
constexpr mode_t kUsersFolderMode = 01777;
constexpr mode_t kMachineHiveMode = 0644;
constexpr mode_t kSharedHiveMode = 0666;
constexpr mode_t kUserHiveMode = 0600;

// The SID HKEY_CURRENT_USER stands for on this thread, when a service acts for another account.
thread_local std::string tImpersonatedSid;

fs::path RegistryFolder() {
    return MachineRoot() / "registry";
}

[[noreturn]] void Fail(uint32_t code, const std::string& what) {
    throw Failure{code, what};
}

[[noreturn]] void FailErrno(int err, const std::string& what) {
    Fail(WinErrorFromErrno(err), what + ": " + std::strerror(err));
}

// Makes a folder with exactly this mode (the umask does not apply) unless it exists. Failing is
// left to the steps after it, which report what they cannot do.
void MakeFolder(const fs::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) == 0) ::chmod(folder.c_str(), mode);
}

// The registry's folders, made by the first process that may (root, on an installed machine; an
// account that may not make them finds every hive empty and read-only until root has). The machine
// SID is made at the same time, if it is not yet: an account that asked before root made it would
// derive another (see accounts.h), and its hive's name would not last.
void EnsureFolders() {
    MakeFolder(RegistryFolder(), kRegistryFolderMode);
    MakeFolder(RegistryFolder() / "users", kUsersFolderMode);
    (void)MachineSidPrefix();
}

// Closes a descriptor and removes a temporary file when the scope ends.
class TempFile {
public:
    explicit TempFile(const fs::path& beside) {
        std::string pattern =
            (beside.parent_path() / ("." + beside.filename().string() + ".new-XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) path_ = pattern;
        error_ = fd_ >= 0 ? 0 : errno;
    }
    ~TempFile() {
        Close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // The descriptor must be closed before the file is published: closing any descriptor of a file
    // drops every POSIX lock this process holds on it, SQLite's included.
    int Close() {
        int rc = 0;
        if (fd_ >= 0) rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    // Publishes the file under `name` unless a file of that name exists; 0 or errno (EEXIST when
    // another file has the name).
    int Publish(const fs::path& name) {
        return ::link(path_.c_str(), name.c_str()) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

void SetOwnerAndMode(const TempFile& file, mode_t mode, uid_t uid, gid_t gid, bool changeOwner) {
    if (::fchmod(file.fd(), mode) != 0) FailErrno(errno, "chmod " + file.path());
    if (changeOwner && ::fchown(file.fd(), uid, gid) != 0) FailErrno(errno, "chown " + file.path());
}

// Builds a hive under a temporary name beside `file` and publishes it. Returns 0, or the errno of a
// folder the caller may not make files in.
int CreateHiveFile(const fs::path& file, mode_t mode, uid_t uid, gid_t gid, bool changeOwner) {
    TempFile temp(file);
    if (temp.fd() < 0) return temp.error();
    {
        // The tables, written with the journal in memory: nothing but the temporary file is made.
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(temp.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Small pages: a change of a value rewrites a page or two, and the WAL, which each first
        // opener reads whole (see registry_db.cpp), grows by that much.
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(db, "PRAGMA page_size=1024; PRAGMA journal_mode=MEMORY", nullptr,
                              nullptr, nullptr);
        }
        if (rc != SQLITE_OK) {
            Failure failure{ErrorOf(db, rc), "make " + file.string() + ": " + sqlite3_errmsg(db)};
            sqlite3_close_v2(db);
            throw failure;
        }
        try {
            Db::CreateSchema(db);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        sqlite3_close_v2(db);
    }
    // WAL mode is the file format's version bytes (offsets 18 and 19) set to 2; setting them here
    // makes every connection use WAL from its first open on.
    const uint8_t walVersion[2] = {2, 2};
    if (::pwrite(temp.fd(), walVersion, sizeof walVersion, 18) != ssize_t(sizeof walVersion)) {
        FailErrno(errno, "write " + temp.path());
    }
    SetOwnerAndMode(temp, mode, uid, gid, changeOwner);
    if (::fsync(temp.fd()) != 0) FailErrno(errno, "sync " + temp.path());
    if (temp.Close() != 0) FailErrno(errno, "close " + temp.path());
    const int err = temp.Publish(file);
    if (err != 0 && err != EEXIST) FailErrno(err, "publish " + file.string());
    return 0;  // made here, or by another process at the same moment
}

void CheckOwnFile(const fs::path& path, const struct stat& st, uid_t owner) {
    if (!S_ISREG(st.st_mode) || st.st_uid != owner) {
        Fail(kErrorAccessDenied, path.string() + " is not a file of the hive's owner");
    }
}

// The hive's "-wal" and "-shm" files, made like the hive (see registry_hive.h) when missing.
void EnsureCompanions(const fs::path& file, mode_t mode, uid_t uid, gid_t gid) {
    const bool changeOwner = ::geteuid() == 0 && uid != ::geteuid();
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path path = file.string() + suffix;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            CheckOwnFile(path, st, uid);
            continue;
        }
        if (errno != ENOENT) FailErrno(errno, "stat " + path.string());
        TempFile temp(path);
        if (temp.fd() < 0) continue;  // not ours to make; SQLite reports what is missing
        SetOwnerAndMode(temp, mode, uid, gid, changeOwner);
        if (temp.Close() != 0) FailErrno(errno, "close " + temp.path());
        const int err = temp.Publish(path);
        if (err == EEXIST) {
            if (::lstat(path.c_str(), &st) != 0) FailErrno(errno, "stat " + path.string());
            CheckOwnFile(path, st, uid);
        } else if (err != 0) {
            FailErrno(err, "publish " + path.string());
        }
    }
}

gid_t PrimaryGroupOf(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_gid;
    }
    return gid_t(uid);
}

bool IsNotPermitted(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR;
}

}  // namespace

fs::path HiveFile(const HiveRef& hive) {
    switch (hive.kind) {
        case HiveKind::kMachine:
            return RegistryFolder() / "HKLM.db";
        case HiveKind::kShared:
            return RegistryFolder() / "HKLM-shared.db";
        case HiveKind::kUser:
            break;
    }
    return RegistryFolder() / "users" / (hive.sid + ".db");
}

HiveRef CurrentUserHive() {
    const uid_t self = ::geteuid();
    HiveRef hive;
    hive.kind = HiveKind::kUser;
    hive.sid = tImpersonatedSid.empty() ? SidOfUid(self) : tImpersonatedSid;
    const auto uid = UidOfSid(hive.sid);
    if (!uid) Fail(kErrorFileNotFound, "no account of this machine has the SID " + hive.sid);
    if (self != 0 && *uid != self) {
        Fail(kErrorAccessDenied, "the hive of " + hive.sid + " belongs to another account");
    }
    hive.uid = *uid;
    return hive;
}

Db OpenHive(const HiveRef& hive, bool makeShared) {
    const fs::path file = HiveFile(hive);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) FailErrno(errno, "stat " + file.string());
        if (hive.kind == HiveKind::kShared && !makeShared) return Db::Empty();
        EnsureFolders();
        const bool user = hive.kind == HiveKind::kUser;
        const uid_t uid = user ? hive.uid : ::geteuid();
        const gid_t gid = user && uid != ::geteuid() ? PrimaryGroupOf(uid) : ::getegid();
        const mode_t mode = user                             ? kUserHiveMode
                            : hive.kind == HiveKind::kShared ? kSharedHiveMode
                                                             : kMachineHiveMode;
        const int err = CreateHiveFile(file, mode, uid, gid, uid != ::geteuid());
        if (err != 0) {
            if (!IsNotPermitted(err)) FailErrno(err, "make " + file.string());
            if (makeShared) FailErrno(err, "make " + file.string());
            return Db::Empty();
        }
        if (::lstat(file.c_str(), &st) != 0) FailErrno(errno, "stat " + file.string());
    }
    if (!S_ISREG(st.st_mode)) Fail(kErrorAccessDenied, file.string() + " is not a file");
    if (hive.kind == HiveKind::kUser && st.st_uid != hive.uid) {
        Fail(kErrorAccessDenied, file.string() + " is not owned by its account");
    }
    EnsureCompanions(file, st.st_mode & 0777, st.st_uid, st.st_gid);
    return Db(file);
}

}  // namespace tarvos::platform::registry::detail

namespace tarvos::platform::registry {

void SetCurrentUserSidForThread(const std::string& sid) {
    detail::tImpersonatedSid = sid;
}

}  // namespace tarvos::platform::registry
