#include "named_object_folders.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/accounts.h"
#include "platform/folder_trust.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::platform::detail {
namespace {

constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kOwnFolderMode = 0700;
constexpr std::string_view kGlobalScope = "Global";
// Longer encoded names are shortened to a prefix and a digest of the whole name, well below the
// file system's limit on a name.
constexpr size_t kMaxEncodedName = 160;
constexpr size_t kKeptPrefix = 96;

bool IsPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string HexDigest(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Every byte outside [A-Za-z0-9._-] becomes %XX, so no name holds a separator and, with its
// ending, none is "." or "..". Names differing only in case stay different, as Windows object
// names do.
std::string EncodeName(std::u16string_view name, std::string_view ending) {
    const std::string utf8 = WideToUtf8(name);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : utf8) {
        if (IsPlain(c)) {
            encoded.push_back(char(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        // Cut before a partial %XX; '~' never appears in an encoded name, so a shortened name
        // cannot equal a short one.
        size_t keep = kKeptPrefix;
        if (encoded[keep - 1] == '%')
            keep -= 1;
        else if (encoded[keep - 2] == '%')
            keep -= 2;
        encoded = encoded.substr(0, keep) + "~" + HexDigest(utf8);
    }
    return encoded + std::string(ending);
}

// Folders are opened as paths only: an account must be able to pass through the machine root
// without being able to list it.
UniqueFd OpenFolderAt(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens a folder, making it with that mode when it is missing; not checked yet.
UniqueFd MakeFolderAt(int parent, const std::string& name, mode_t mode, const std::string& shown) {
    if (::mkdirat(parent, name.c_str(), mode) == 0) {
        // The process's umask took bits away; the folder is new and ours, so put them back.
        ::fchmodat(parent, name.c_str(), mode, 0);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "create folder", shown);
    }
    UniqueFd folder = OpenFolderAt(parent, name);
    if (!folder.valid()) ThrowErrno(errno, "open folder", shown);
    return folder;
}

bool IsGuarded(const UniqueFd& folder, const std::string& shown) {
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) ThrowErrno(errno, "look at folder", shown);
    return IsGuardedFolder(st);
}

// Refuses a folder (as opened, so not a link) that another account made, or that others may
// write to without the sticky bit keeping their hands off what the caller puts in it.
void CheckFolder(const UniqueFd& folder, const std::string& shown) {
    if (!IsGuarded(folder, shown)) {
        throw SystemError(kErrorAccessDenied,
                          "folder of named objects made by another account: " + shown);
    }
}

// Opens a folder, or makes it when create is set; an invalid descriptor when it is missing and
// create is not set.
UniqueFd OpenOrMakeFolderAt(int parent, const std::string& name, mode_t mode, bool create,
                            const std::string& shown) {
    if (create) return MakeFolderAt(parent, name, mode, shown);
    UniqueFd folder = OpenFolderAt(parent, name);
    if (!folder.valid() && errno != ENOENT) ThrowErrno(errno, "open folder", shown);
    return folder;
}

UniqueFd OpenRoot() {
    const auto root = MachineRoot();
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) ThrowErrno(errno, "open machine root", root.string());
    return fd;
}

}  // namespace

NamedObjectLocation LocateNamedObject(std::u16string_view name, std::string_view ending,
                                      std::string_view what) {
    constexpr std::u16string_view kGlobal = u"Global\\";
    constexpr std::u16string_view kLocal = u"Local\\";
    NamedObjectLocation location;
    if (name.starts_with(kGlobal)) {
        name.remove_prefix(kGlobal.size());
        location.scope = kGlobalScope;
    } else {
        if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
        location.scope = "Session" + std::to_string(CurrentSessionId());
    }
    if (name.empty()) throw SystemError(kErrorInvalidName, std::string(what) + " without a name");
    location.fileName = EncodeName(name, ending);
    return location;
}

UniqueFd OpenScopeFolderUncached(const NamedObjectLocation& location, bool create);

namespace {

// The scope folders a process has opened, kept open by machine root and scope: every named object
// goes through one, and opening the chain anew each time cost a handful of system calls. A folder
// that was removed meanwhile (its link count is 0) is opened again.
class ScopeFolderCache {
public:
    UniqueFd Find(const std::string& key) {
        const std::lock_guard lock(lock_);
        const auto it = folders_.find(key);
        if (it == folders_.end()) return UniqueFd();
        struct stat st {};
        if (::fstat(it->second.get(), &st) != 0 || st.st_nlink == 0) {
            folders_.erase(it);
            return UniqueFd();
        }
        return UniqueFd(::fcntl(it->second.get(), F_DUPFD_CLOEXEC, 0));
    }
    void Keep(const std::string& key, const UniqueFd& folder) {
        UniqueFd copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        if (!copy.valid()) return;
        const std::lock_guard lock(lock_);
        folders_.insert_or_assign(key, std::move(copy));
    }

private:
    std::mutex lock_;
    std::map<std::string, UniqueFd> folders_;
};

ScopeFolderCache& ScopeFolders() {
    static ScopeFolderCache cache;
    return cache;
}

}  // namespace

UniqueFd OpenScopeFolder(const NamedObjectLocation& location, bool create) {
    const std::string key = MachineRoot().string() + '\0' + location.scope;
    if (UniqueFd cached = ScopeFolders().Find(key); cached.valid()) return cached;
    UniqueFd folder = OpenScopeFolderUncached(location, create);
    if (folder.valid()) ScopeFolders().Keep(key, folder);
    return folder;
}

UniqueFd OpenScopeFolderUncached(const NamedObjectLocation& location, bool create) {
    const UniqueFd root = OpenRoot();
    const UniqueFd objects =
        OpenOrMakeFolderAt(root.get(), "objects", kSharedFolderMode, create, "objects");
    if (!objects.valid()) return UniqueFd();
    CheckFolder(objects, "objects");
    const std::string shown = "objects/" + location.scope;
    UniqueFd scope =
        OpenOrMakeFolderAt(objects.get(), location.scope, kSharedFolderMode, create, shown);
    if (!scope.valid() || IsGuarded(scope, shown)) return scope;
    if (!IsSessionScope(location)) CheckFolder(scope, shown);
    // Another account made the session's folder: ahead of the session's login, or it shares the
    // session id (processes outside a login session all have session 0; su keeps the session).
    // The caller's objects of the session then live in a folder of its own account, which that
    // account neither reaches nor can keep the caller from making.
    const std::string own = location.scope + "." + std::to_string(::geteuid());
    UniqueFd mine =
        OpenOrMakeFolderAt(objects.get(), own, kOwnFolderMode, create, "objects/" + own);
    if (mine.valid()) CheckFolder(mine, "objects/" + own);
    return mine;
}

bool IsSessionScope(const NamedObjectLocation& location) {
    return location.scope != kGlobalScope;
}

bool IsTrustedObjectFile(const NamedObjectLocation& location, int file) {
    if (!IsSessionScope(location)) return true;
    struct stat st {};
    if (::fstat(file, &st) != 0) ThrowErrno(errno, "look at", location.fileName);
    return IsRootsOrCallers(st);
}

}  // namespace tarvos::platform::detail
