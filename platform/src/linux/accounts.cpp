/*
 * Maps the Unix accounts of this machine onto Windows-style accounts and SIDs. A SID is the
 * machine prefix plus a RID computed from the uid. The prefix is kept in "machine-sid" under the
 * machine root: made from random bytes on first use, or derived from a hash of the root's path
 * when the file cannot be made or read. Accounts are built from the user database, with
 * administrator and guest flags taken from group membership. Session numbers come from this
 * process's audit session and from logind's seat and session files.
 */
#include "platform/accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/known_folders.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// RIDs: root is the built-in Administrator; every other uid is 1000 + uid, above every RID Windows
// gives its built-in accounts and groups.
constexpr uint64_t kRidAdministrator = 500;
// Example: uid 0 gives RID 500 and uid 1000 gives 2000; RID 1000 itself maps back to no uid.
constexpr uint64_t kRidUserBase = 1000;
// /proc/self/sessionid when the process belongs to no login session.
constexpr uint64_t kNoAuditSession = 4294967295ULL;

// Membership of any one of these makes an account an administrator; a group this machine lacks
// counts as no membership.
constexpr const char* kAdministratorGroups[] = {"sudo", "wheel", "adm"};
constexpr const char* kDefaultGuestGroup = "guests";

// Strips spaces, tabs and line ends from both ends; all-blank text gives an empty string.
std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Accepts only a whole decimal number that fits T: empty text, trailing characters such as "12\n",
// or overflow give nullopt.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads at most the first 4096 bytes; an empty file gives an empty string, and only a file that
// cannot be opened gives nullopt.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(4096);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

// ---- The machine SID ----

std::string FormatPrefix(const uint8_t bytes[12]) {
    // Each group of 4 bytes is read as a big-endian 32-bit number; bytes 00 00 01 02, for example,
    // give "-258".
    std::string out = "S-1-5-21";
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                           uint32_t(bytes[4 * i + 2]) << 8 | uint32_t(bytes[4 * i + 3]);
        out += "-" + std::to_string(n);
    }
    return out;
}

// "S-1-5-21-a-b-c" with three 32-bit numbers, or nullopt.
std::optional<std::string> ParsePrefix(const std::string& text) {
    const std::string line = Trim(text);
    constexpr std::string_view kHead = "S-1-5-21-";
    if (line.compare(0, kHead.size(), kHead) != 0) return std::nullopt;
    std::string_view rest = std::string_view(line).substr(kHead.size());
    for (int i = 0; i < 3; ++i) {
        const auto dash = rest.find('-');
        // The first two parts end at a dash and the third is the rest of the line, so a fourth
        // part or any trailing text fails the number check.
        const std::string_view part = i < 2 ? rest.substr(0, dash) : rest;
        if ((i < 2 && dash == std::string_view::npos) || !ParseNumber<uint32_t>(part)) {
            return std::nullopt;
        }
        if (i < 2) rest.remove_prefix(dash + 1);
    }
    return line;
}

// The first 12 bytes of a SHA-256 of the root's absolute, normalized path, so every process using
// the same root computes the same prefix.
std::string DerivedPrefix(const fs::path& root) {
    const std::string text = fs::absolute(root).lexically_normal().string();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    return FormatPrefix(digest);
}

// Makes "machine-sid" unless it exists: written under a temporary name and published by a hard
// link, which never replaces a file, so every concurrent maker reads back the one that won.
void CreateMachineSidFile(const fs::path& file) {
    uint8_t bytes[12];
    // Every failure returns without a file; the caller then stats again and falls back to the
    // derived prefix.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return;
    const std::string text = FormatPrefix(bytes) + "\n";
    std::string pattern = (file.parent_path() / ".machine-sid.new-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when another maker published first; the temporary name is removed either way.
    if (written) (void)::link(pattern.c_str(), file.c_str());
    ::unlink(pattern.c_str());
}

// The last prefix read, with the identity of the file it came from, so that a replaced file (a new
// inode) is read again.
struct CachedPrefix {
    fs::path file;
    dev_t device = 0;
    ino_t inode = 0;
    std::string prefix;
};

std::mutex& PrefixMutex() {
    static std::mutex mutex;
    return mutex;
}

CachedPrefix& PrefixCache() {
    static CachedPrefix cache;
    return cache;
}

// ---- Users and groups ----

struct PasswdEntry {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string name;
    std::string shell;
    std::string gecos;
};

PasswdEntry FromPasswd(const struct passwd& pw) {
    return PasswdEntry{uint32_t(pw.pw_uid), uint32_t(pw.pw_gid), pw.pw_name ? pw.pw_name : "",
                       pw.pw_shell ? pw.pw_shell : "", pw.pw_gecos ? pw.pw_gecos : ""};
}

// The full name is the comment field's first part (the rest: room, telephones, other).
std::string FullNameOf(const std::string& gecos) {
    return Trim(gecos.substr(0, gecos.find(',')));
}

template <typename Lookup>
std::optional<PasswdEntry> LookUpPasswd(Lookup&& lookup) {
    // Doubles the buffer on ERANGE from 16 KiB up to 1 MiB; an entry needing more, a missing entry
    // and any other error all give nullopt.
    std::vector<char> buffer(16384);
    for (;;) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        const int rc = lookup(&pw, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) return std::nullopt;
        return FromPasswd(pw);
    }
}

std::optional<PasswdEntry> PasswdByUid(uint32_t uid) {
    return LookUpPasswd([uid](struct passwd* pw, char* buf, size_t size, struct passwd** found) {
        return ::getpwuid_r(uid_t(uid), pw, buf, size, found);
    });
}

std::optional<PasswdEntry> PasswdByName(const std::string& name) {
    return LookUpPasswd([&name](struct passwd* pw, char* buf, size_t size, struct passwd** found) {
        return ::getpwnam_r(name.c_str(), pw, buf, size, found);
    });
}

std::optional<gid_t> GroupId(const std::string& name) {
    std::vector<char> buffer(16384);
    for (;;) {
        struct group gr {};
        struct group* found = nullptr;
        const int rc = ::getgrnam_r(name.c_str(), &gr, buffer.data(), buffer.size(), &found);
        // The same doubling as the user lookups, but up to 4 MiB; a missing group gives nullopt.
        if (rc == ERANGE && buffer.size() < (1u << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) return std::nullopt;
        return found->gr_gid;
    }
}

// The groups the account is a member of (its primary group included).
std::set<gid_t> GroupsOf(const PasswdEntry& entry) {
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = int(groups.size());
        // getgrouplist returns -1 when the array is too small and may set count to the size
        // needed; up to 8 tries grow the array to that count or to twice its size, whichever is
        // larger, before falling back to the primary group alone.
        if (::getgrouplist(entry.name.c_str(), gid_t(entry.gid), groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return std::set<gid_t>(groups.begin(), groups.end());
        }
        groups.resize(size_t(std::max(count, int(groups.size()) * 2)));
    }
    return {gid_t(entry.gid)};
}

// The groups of this process: for an account the user database does not know.
std::set<gid_t> ProcessGroups() {
    // The effective group is added here because getgroups need not list it.
    std::set<gid_t> out{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got > 0) out.insert(groups.begin(), groups.begin() + got);
    }
    return out;
}

std::string GuestGroupName() {
    return MachineSetting("guest-group").value_or(kDefaultGuestGroup);
}

void SetMemberships(Account& account, const std::set<gid_t>& groups) {
    auto member = [&groups](const std::string& name) {
        const auto gid = GroupId(name);
        return gid && groups.count(*gid) != 0;
    };
    // uid 0 is always an administrator, whatever its groups.
    account.administrator = account.uid == 0;
    for (const char* name : kAdministratorGroups) {
        if (!account.administrator && member(name)) account.administrator = true;
    }
    const std::string guestGroup = GuestGroupName();
    // An empty guest-group setting makes no account a guest; with no setting, the group "guests"
    // is used.
    account.guest = !guestGroup.empty() && member(guestGroup);
}

void SetProfile(Account& account) {
    account.profile = ProfileFolder(account);
    try {
        account.profileHost = ToHostPath(account.profile);
    } catch (const SystemError&) {
        // The profile's Windows path is kept; only its host path is left empty.
        account.profileHost.clear();  // no C: drive on this machine
    }
}

Account MakeAccount(const PasswdEntry& entry) {
    Account account;
    account.uid = entry.uid;
    account.name = Utf8ToWide(entry.name);
    account.fullName = Utf8ToWide(FullNameOf(entry.gecos));
    account.sid = SidOfUid(entry.uid);
    SetMemberships(account, GroupsOf(entry));
    SetProfile(account);
    return account;
}

bool HasLoginShell(const std::string& shell) {
    // An empty shell field counts as a login shell; paths such as "/usr/sbin/nologin" or
    // "/bin/false" are excluded by their base names.
    if (shell.empty()) return true;  // the system's default shell
    const std::string base = fs::path(shell).filename().string();
    return base != "nologin" && base != "false";
}

// ---- Sessions ----

std::optional<uint32_t> ConsoleSessionFromLogind() {
    const auto seat = ReadSmallFile("/run/systemd/seats/seat0");
    if (!seat) return std::nullopt;
    std::istringstream lines(*seat);
    std::string line, session;
    while (std::getline(lines, line)) {
        // The last ACTIVE= line wins; its value names the seat's active session.
        if (line.rfind("ACTIVE=", 0) == 0) session = Trim(line.substr(7));
    }
    // A name with '/' or a leading '.' is refused, so the path built from it cannot leave the
    // sessions folder.
    if (session.empty() || session.find('/') != std::string::npos || session[0] == '.') {
        return std::nullopt;
    }
    if (const auto text = ReadSmallFile(fs::path("/run/systemd/sessions") / session)) {
        std::istringstream fields(*text);
        while (std::getline(fields, line)) {
            // The session's AUDIT= number is preferred; only without one is the session name
            // itself parsed as the number.
            if (line.rfind("AUDIT=", 0) == 0) {
                if (auto audit = ParseNumber<uint32_t>(Trim(line.substr(6)))) return audit;
            }
        }
    }
    return ParseNumber<uint32_t>(session);
}

}  // namespace

std::string MachineSidPrefix() {
    const fs::path root = MachineRoot();
    const fs::path file = root / "machine-sid";
    struct stat st {};
    // A missing file is made and then stat'ed again; if it is still absent, the derived prefix is
    // returned without caching.
    if (::stat(file.c_str(), &st) != 0) {
        CreateMachineSidFile(file);
        if (::stat(file.c_str(), &st) != 0) return DerivedPrefix(root);
    }
    std::lock_guard lock(PrefixMutex());
    auto& cache = PrefixCache();
    // The cache holds only for the same path, device and inode, so a different machine root or a
    // replaced file is read afresh.
    if (cache.file == file && cache.device == st.st_dev && cache.inode == st.st_ino) {
        return cache.prefix;
    }
    const auto text = ReadSmallFile(file);
    const auto prefix = text ? ParsePrefix(*text) : std::nullopt;
    // A malformed file is never cached, so each call reads it again and returns the derived
    // prefix.
    if (!prefix) return DerivedPrefix(root);
    cache = CachedPrefix{file, st.st_dev, st.st_ino, *prefix};
    return *prefix;
}

std::string SidOfUid(uint32_t uid) {
    // Example: with prefix P, uid 0 gives "P-500" and uid 42 gives "P-1042".
    const uint64_t rid = uid == 0 ? kRidAdministrator : kRidUserBase + uid;
    return MachineSidPrefix() + "-" + std::to_string(rid);
}

std::optional<uint32_t> UidOfSid(const std::string& sid) {
    const std::string prefix = MachineSidPrefix() + "-";
    // The SID must be longer than the prefix and its dash; another machine's SID or a bare prefix
    // gives nullopt.
    if (sid.size() <= prefix.size() || sid.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const auto rid = ParseNumber<uint64_t>(std::string_view(sid).substr(prefix.size()));
    if (!rid) return std::nullopt;
    if (*rid == kRidAdministrator) return 0;
    // RIDs from 1001 up map to RID minus 1000 (1042 gives uid 42); RIDs of 1000 and below, other
    // than 500, and any RID past the 32-bit uid range give nullopt.
    if (*rid < kRidUserBase + 1 || *rid - kRidUserBase > 0xFFFFFFFFULL) return std::nullopt;
    return uint32_t(*rid - kRidUserBase);
}

uint32_t CurrentUid() {
    return uint32_t(::geteuid());
}

void GiveToAccount(const fs::path& path, const Account& account) {
    // Only a root process changes ownership, and nothing is done for the root account; lchown
    // changes a symbolic link itself, not its target.
    if (::geteuid() != 0 || account.uid == 0) return;
    const std::optional<PasswdEntry> entry = PasswdByUid(account.uid);
    // Without a user-database entry, the group number is taken to equal the uid.
    const gid_t group = entry ? gid_t(entry->gid) : gid_t(account.uid);
    if (::lchown(path.c_str(), uid_t(account.uid), group) != 0) {
        ThrowErrno(errno, "chown", path.string());
    }
}

Account CurrentAccount() {
    const uint32_t uid = uint32_t(::geteuid());
    if (auto account = AccountByUid(uid)) return *account;
    // A uid the user database does not know (a container's, say): named by its number, with the
    // groups this process has.
    Account account;
    account.uid = uid;
    // The name is the uid in decimal, such as "1234"; fullName stays empty.
    account.name = Utf8ToWide(std::to_string(uid));
    account.sid = SidOfUid(uid);
    SetMemberships(account, ProcessGroups());
    SetProfile(account);
    return account;
}

std::optional<Account> AccountByUid(uint32_t uid) {
    const auto entry = PasswdByUid(uid);
    if (!entry) return std::nullopt;
    return MakeAccount(*entry);
}

std::optional<Account> AccountBySid(const std::string& sid) {
    const auto uid = UidOfSid(sid);
    if (!uid) return std::nullopt;
    return AccountByUid(*uid);
}

std::optional<Account> AccountByName(std::u16string_view name) {
    const std::string login = WideToUtf8(name);
    if (login.empty()) return std::nullopt;
    // An exact match is tried first, then the name with its ASCII letters lowered ("Guest" finds
    // "guest"); other characters are kept as they are.
    if (auto entry = PasswdByName(login)) return MakeAccount(*entry);
    // Windows names compare without regard to case; login names rarely differ only in it.
    std::string lower = login;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    if (lower != login) {
        if (auto entry = PasswdByName(lower)) return MakeAccount(*entry);
    }
    return std::nullopt;
}

std::vector<Account> Accounts() {
    // getpwent walks one stream per process; the lock keeps this function's walks apart.
    static std::mutex mutex;
    std::vector<PasswdEntry> entries;
    {
        // Only the walk is locked; the accounts are built after the lock is released.
        std::lock_guard lock(mutex);
        ::setpwent();
        std::vector<char> buffer(16384);
        for (;;) {
            struct passwd pw {};
            struct passwd* found = nullptr;
            const int rc = ::getpwent_r(&pw, buffer.data(), buffer.size(), &found);
            // The same growth as LookUpPasswd; an entry too large for 1 MiB, or any error, ends
            // the walk with the entries found so far.
            if (rc == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (rc != 0 || found == nullptr) break;
            entries.push_back(FromPasswd(pw));
        }
        ::endpwent();
    }
    std::vector<Account> accounts;
    std::set<uint32_t> seen;
    for (const auto& entry : entries) {
        // Listed: root, plus uids from 1000 upward, except 65534, whose shell allows a login; a
        // uid that appears twice keeps its first entry.
        const bool interactive = entry.uid == 0 || (entry.uid >= 1000 && entry.uid != 65534 &&
                                                    HasLoginShell(entry.shell));
        if (!interactive || !seen.insert(entry.uid).second) continue;
        accounts.push_back(MakeAccount(entry));
    }
    std::sort(accounts.begin(), accounts.end(),
              [](const Account& a, const Account& b) { return a.uid < b.uid; });
    return accounts;
}

std::vector<std::string> TokenGroups() {
    const Account account = CurrentAccount();
    // Every token has Users; a process in session 0 (no audit session) gets Service instead of
    // Interactive.
    std::vector<std::string> groups{kSidUsers};
    if (account.administrator) groups.emplace_back(kSidAdministrators);
    if (account.guest) groups.emplace_back(kSidGuests);
    groups.emplace_back(CurrentSessionId() != 0 ? kSidInteractive : kSidService);
    return groups;
}

ElevationType TokenElevationType() {
    // root is fully elevated; a non-root administrator is limited, and anyone else gets the
    // default.
    if (::geteuid() == 0) return ElevationType::kFull;
    return CurrentAccount().administrator ? ElevationType::kLimited : ElevationType::kDefault;
}

bool IsElevated() {
    return ::geteuid() == 0;
}

uint32_t CurrentSessionId() {
    const auto text = ReadSmallFile("/proc/self/sessionid");
    if (!text) return 0;
    const auto id = ParseNumber<uint64_t>(Trim(*text));
    // A missing file, a non-number, or 4294967295 and above (no login session) gives 0.
    if (!id || *id >= kNoAuditSession) return 0;
    return uint32_t(*id);
}

uint32_t ActiveConsoleSessionId() {
    // A "console-session" number under the machine root overrides logind; failing both, the result
    // is 0.
    if (const auto text = ReadSmallFile(MachineRoot() / "console-session")) {
        if (auto id = ParseNumber<uint32_t>(Trim(*text))) return *id;
    }
    return ConsoleSessionFromLogind().value_or(0);
}

}  // namespace tarvos::platform
