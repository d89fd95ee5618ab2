/*
 * Checks the account layer against the host's user database: the machine SID prefix and how it is
 * made and shared, uid and SID mapping, account lookup and listing, token groups and elevation,
 * session ids, the Windows-style known folders, profile creation and handing files to an account.
 * Each test gets a fresh temporary machine root from the fixture. Tests needing root skip
 * otherwise and create real test users and groups; checks that depend on the calling process run
 * in forked children, sometimes as another account, and report through their exit code.
 */
#include "platform/accounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "test_users.h"
#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::platform_tests::TestGroup;
using tarvos::testing::ModeOf;
using tarvos::testing::OwnerOf;
using tarvos::testing::RunInChild;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WaitChild;

// The first of the administrator groups this system has.
std::optional<std::string> AnAdministratorGroup() {
    // Names are tried in this order; the first group the system knows is returned.
    for (const char* name : {"sudo", "wheel", "adm"}) {
        if (::getgrnam(name) != nullptr) return std::string(name);
    }
    return std::nullopt;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Turns a SystemError from GiveToAccount into its code, with 0 for success; any other exception
// passes through.
uint32_t ErrorOfGive(const fs::path& path, const p::Account& account) {
    try {
        p::GiveToAccount(path, account);
    } catch (const p::SystemError& e) {
        return e.code();
    }
    return 0;
}

// Constructing a TempMachineRoot points the process at a fresh root, so each test starts with no
// machine SID, profiles or settings.
class AccountsTest : public ::testing::Test {
protected:
    TempMachineRoot root_;
};

// ---- SIDs ----

TEST_F(AccountsTest, TheMachineSidIsMadeOnceAndKept) {
    // A fixed S-1-5-21 part followed by three decimal values of up to ten digits each.
    const std::string prefix = p::MachineSidPrefix();
    EXPECT_TRUE(std::regex_match(prefix, std::regex(R"(S-1-5-21-\d{1,10}-\d{1,10}-\d{1,10})")))
        << prefix;
    EXPECT_EQ(p::MachineSidPrefix(), prefix);
    std::ifstream file(root_.root() / "machine-sid");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line, prefix);
    // The file is readable by every account, which must all see the same machine.
    EXPECT_EQ(ModeOf(root_.root() / "machine-sid"), 0644u);
    // Another process of the same root reads the same one.
    EXPECT_EQ(RunInChild([&] { return p::MachineSidPrefix() == prefix ? 0 : 1; }), 0);
    // Another machine root is another machine.
    TempMachineRoot other;
    // Constructing `other` switched the root, so a new prefix is made there.
    EXPECT_NE(p::MachineSidPrefix(), prefix);
}

// Eight forked children block reading the gate pipe until every write end is closed, then all call
// MachineSidPrefix at once against a root with no SID yet; each writes its answer as one line to
// the report pipe.
TEST_F(AccountsTest, ConcurrentFirstCallersAgreeOnTheMachineSid) {
    constexpr int kChildren = 8;
    int gate[2], report[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(report), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)::read(gate[0], &byte, 1);
            const std::string line = p::MachineSidPrefix() + "\n";
            (void)!::write(report[1], line.data(), line.size());  // below PIPE_BUF: one piece
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    ::close(report[1]);
    // Closing the gate ends above released the children; with report[1] closed too, the reads
    // below end once every child has exited.
    for (const pid_t pid : pids)
        EXPECT_EQ(WaitChild(pid), 0);
    std::string all;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        all.append(buffer, size_t(n));
    ::close(report[0]);
    std::set<std::string> seen;
    size_t lines = 0;
    // Splits the collected output at each newline, counting lines and distinct values.
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
         start = end + 1) {
        seen.insert(all.substr(start, end - start));
        ++lines;
    }
    // Eight lines prove every child answered; a single distinct value proves they agreed, and it
    // must match what the parent now reads.
    EXPECT_EQ(lines, size_t(kChildren));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), p::MachineSidPrefix());
}

// When the root cannot be written, the prefix is computed from the root's path instead of stored:
// it stays the same between calls and processes, creates nothing on disk, and a different path
// gives a different prefix.
TEST_F(AccountsTest, AnUnwritableRootDerivesTheMachineSidFromItsPath) {
    const fs::path missing = root_.root() / "not" / "there";
    p::SetMachineRootForProcess(missing);
    const std::string derived = p::MachineSidPrefix();
    EXPECT_TRUE(std::regex_match(derived, std::regex(R"(S-1-5-21-\d+-\d+-\d+)"))) << derived;
    EXPECT_EQ(p::MachineSidPrefix(), derived);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(RunInChild([&] { return p::MachineSidPrefix() == derived ? 0 : 1; }), 0);
    p::SetMachineRootForProcess(root_.root() / "elsewhere");
    EXPECT_NE(p::MachineSidPrefix(), derived);
    // Back on the writable root, the stored prefix is used, which differs from the derived one.
    p::SetMachineRootForProcess(root_.root());
    EXPECT_NE(p::MachineSidPrefix(), derived);
}

TEST_F(AccountsTest, SidsCarryTheRidOfTheUid) {
    // uid 0 maps to RID 500 and any other uid n to 1000 + n, so 1234 gives 2234 and 65534 gives
    // 66534. UidOfSid undoes this and rejects RIDs no uid maps to, a non-number, a missing RID,
    // another machine's prefix and well-known group SIDs.
    const std::string prefix = p::MachineSidPrefix();
    EXPECT_EQ(p::SidOfUid(0), prefix + "-500");
    EXPECT_EQ(p::SidOfUid(1), prefix + "-1001");
    EXPECT_EQ(p::SidOfUid(1234), prefix + "-2234");
    EXPECT_EQ(p::SidOfUid(65534), prefix + "-66534");
    EXPECT_EQ(p::UidOfSid(prefix + "-500"), 0u);
    EXPECT_EQ(p::UidOfSid(prefix + "-2234"), 1234u);
    EXPECT_EQ(p::UidOfSid(prefix + "-1000"), std::nullopt);  // uid 0 is RID 500 alone
    EXPECT_EQ(p::UidOfSid(prefix + "-501"), std::nullopt);
    EXPECT_EQ(p::UidOfSid(prefix + "-x"), std::nullopt);
    EXPECT_EQ(p::UidOfSid(prefix), std::nullopt);
    EXPECT_EQ(p::UidOfSid("S-1-5-21-1-2-3-1001"), std::nullopt);
    EXPECT_EQ(p::UidOfSid(p::kSidAdministrators), std::nullopt);
    // A forked child of the same user gets the same SID.
    const auto self = p::CurrentAccount();
    EXPECT_EQ(self.sid, p::SidOfUid(uint32_t(::geteuid())));
    EXPECT_EQ(RunInChild([&] { return p::CurrentAccount().sid == self.sid ? 0 : 1; }), 0);
    const auto bySid = p::AccountBySid(self.sid);
    ASSERT_TRUE(bySid.has_value());
    EXPECT_EQ(bySid->uid, self.uid);
    EXPECT_EQ(bySid->name, self.name);
    const auto root = p::AccountBySid(prefix + "-500");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->name, u"root");
}

// ---- Accounts ----

TEST_F(AccountsTest, TheCurrentAccountIsTheProcesssUser) {
    const auto account = p::CurrentAccount();
    EXPECT_EQ(account.uid, uint32_t(::geteuid()));
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        EXPECT_EQ(account.name, p::Utf8ToWide(entry->pw_name));
    }
    EXPECT_EQ(account.profile, u"C:\\Users\\" + account.name);
    EXPECT_EQ(account.profileHost, root_.driveC() / "Users" / p::WideToUtf8(account.name));
    const auto groups = p::TokenGroups();
    EXPECT_TRUE(Contains(groups, p::kSidUsers));
    EXPECT_EQ(Contains(groups, p::kSidAdministrators), account.administrator);
    EXPECT_EQ(Contains(groups, p::kSidGuests), account.guest);
    // Session 0 is taken as a service token: interactive and service groups are mutually
    // exclusive.
    const bool interactive = p::CurrentSessionId() != 0;
    EXPECT_EQ(Contains(groups, p::kSidInteractive), interactive);
    EXPECT_EQ(Contains(groups, p::kSidService), !interactive);
    // Root is fully elevated; any other administrator runs limited and everyone else at the
    // default elevation, neither counting as elevated.
    if (::geteuid() == 0) {
        EXPECT_TRUE(account.administrator);
        EXPECT_EQ(p::TokenElevationType(), p::ElevationType::kFull);
        EXPECT_TRUE(p::IsElevated());
    } else {
        EXPECT_FALSE(p::IsElevated());
        EXPECT_EQ(p::TokenElevationType(),
                  account.administrator ? p::ElevationType::kLimited : p::ElevationType::kDefault);
    }
}

TEST_F(AccountsTest, AccountsAreFoundByUidNameAndSid) {
    const auto root = p::AccountByUid(0);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->name, u"root");
    EXPECT_EQ(root->sid, p::MachineSidPrefix() + "-500");
    EXPECT_TRUE(root->administrator);
    EXPECT_EQ(root->profile, u"C:\\Users\\root");
    const auto byName = p::AccountByName(u"root");
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->uid, 0u);
    // Name lookup ignores case.
    EXPECT_EQ(p::AccountByName(u"ROOT").value_or(p::Account{}).uid, 0u);
    EXPECT_EQ(p::AccountByName(u"no-such-account-here"), std::nullopt);
    EXPECT_EQ(p::AccountByName(u""), std::nullopt);
    // A uid with no user gives no account rather than an error.
    EXPECT_EQ(p::AccountByUid(3999999999u), std::nullopt);
    EXPECT_EQ(p::AccountBySid("S-1-5-18"), std::nullopt);
}

// The full name is the comment field's part before the first comma.
TEST_F(AccountsTest, TheFullNameComesFromTheUserDatabasesComment) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(person);
    // Each case rewrites the test user's comment with usermod and reads the account again, so the
    // full name follows the database, including an empty one when nothing precedes the comma.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"Ada Lovelace,Room 7,555-0100,,", u"Ada Lovelace"},
        {"Ada Lovelace", u"Ada Lovelace"},
        {",Room 7", u""},
        {"", u""},
    };
    for (const auto& [comment, fullName] : cases) {
        ASSERT_TRUE(
            tarvos::platform_tests::RunAccountTool("usermod", {"-c", comment, person.name()}));
        const auto account = p::AccountByUid(person.uid());
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(account->fullName, fullName) << comment;
    }
}

TEST_F(AccountsTest, AccountsListsRootAndUsersWithALoginShell) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(person);
    MAKE_TEST_USER(daemon, std::vector<std::string>{}, "/usr/sbin/nologin");
    // Only root and uids from 1000 up with a login shell are listed, sorted by uid; the nologin
    // user must be absent.
    const auto accounts = p::Accounts();
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(accounts.front().uid, 0u);
    EXPECT_TRUE(
        std::is_sorted(accounts.begin(), accounts.end(),
                       [](const p::Account& a, const p::Account& b) { return a.uid < b.uid; }));
    auto listed = [&](uid_t uid) {
        return std::any_of(accounts.begin(), accounts.end(),
                           [uid](const p::Account& a) { return a.uid == uid; });
    };
    EXPECT_TRUE(listed(person.uid()));
    EXPECT_FALSE(listed(daemon.uid()));
    for (const auto& account : accounts) {
        EXPECT_TRUE(account.uid == 0 || account.uid >= 1000) << account.uid;
        EXPECT_EQ(account.sid, p::SidOfUid(account.uid));
    }
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const p::Account& a) { return a.uid == person.uid(); });
    ASSERT_NE(found, accounts.end());
    EXPECT_EQ(found->name, p::Utf8ToWide(person.name()));
    EXPECT_FALSE(found->administrator);
    EXPECT_FALSE(found->guest);
    // The SID of a listed account follows the 1000 + uid rule.
    EXPECT_EQ(found->sid, p::MachineSidPrefix() + "-" + std::to_string(1000 + person.uid()));
}

TEST_F(AccountsTest, AdministratorsAndGuestsFollowGroups) {
    SKIP_UNLESS_ROOT();
    // Administrator status comes from membership in one of the system's administrator groups,
    // guest status from the group named by the guest-group machine setting.
    const auto adminGroup = AnAdministratorGroup();
    if (!adminGroup) GTEST_SKIP() << "no sudo, wheel or adm group";
    TestGroup guests;
    ASSERT_TRUE(guests.ok()) << "groupadd could not make a group";
    MAKE_TEST_USER(admin, std::vector<std::string>{*adminGroup});
    MAKE_TEST_USER(guest, std::vector<std::string>{guests.name()});
    MAKE_TEST_USER(plain);
    // Opens the machine root to other accounts, whose child processes below read its settings.
    ASSERT_EQ(::chmod(root_.root().c_str(), 0755), 0);

    // Without the setting, the guest group is "guests", which the test account is not in.
    EXPECT_FALSE(p::AccountByUid(guest.uid())->guest);
    // Naming the test group as the guest group makes its member a guest without making anyone else
    // one.
    root_.WriteMachineSetting("guest-group", guests.name());
    EXPECT_TRUE(p::AccountByUid(guest.uid())->guest);
    EXPECT_FALSE(p::AccountByUid(guest.uid())->administrator);
    EXPECT_TRUE(p::AccountByUid(admin.uid())->administrator);
    EXPECT_FALSE(p::AccountByUid(admin.uid())->guest);
    EXPECT_FALSE(p::AccountByUid(plain.uid())->administrator);
    EXPECT_FALSE(p::AccountByUid(plain.uid())->guest);

    // The tokens of processes of those accounts.
    EXPECT_EQ(
        RunInChild(
            [] {
                // As the admin account, the token must carry Users and Administrators yet be
                // limited and not elevated; each return code names the check that failed.
                const auto groups = p::TokenGroups();
                if (!Contains(groups, p::kSidUsers) || !Contains(groups, p::kSidAdministrators))
                    return 1;
                if (Contains(groups, p::kSidGuests)) return 2;
                if (p::TokenElevationType() != p::ElevationType::kLimited || p::IsElevated())
                    return 3;
                return p::CurrentAccount().administrator ? 0 : 4;
            },
            admin.login()),
        0);
    EXPECT_EQ(RunInChild(
                  [] {
                      // As the guest, the token carries Users and Guests but not Administrators,
                      // at default elevation.
                      const auto groups = p::TokenGroups();
                      if (!Contains(groups, p::kSidUsers) || !Contains(groups, p::kSidGuests))
                          return 1;
                      if (Contains(groups, p::kSidAdministrators)) return 2;
                      return p::TokenElevationType() == p::ElevationType::kDefault &&
                                     !p::IsElevated()
                                 ? 0
                                 : 3;
                  },
                  guest.login()),
              0);
    EXPECT_EQ(
        RunInChild(
            [] {
                // A member of neither group gets neither SID and default elevation.
                const auto groups = p::TokenGroups();
                if (Contains(groups, p::kSidGuests) || Contains(groups, p::kSidAdministrators))
                    return 1;
                return p::TokenElevationType() == p::ElevationType::kDefault ? 0 : 2;
            },
            plain.login()),
        0);
}

// ---- Sessions ----

TEST_F(AccountsTest, SessionsComeFromTheAuditSessionAndTheConsoleFile) {
    // The session id comes from the audit session file; when it is unreadable or holds 4294967295,
    // the expected session is 0.
    std::ifstream in("/proc/self/sessionid");
    unsigned long long audit = 4294967295ULL;
    if (in >> audit && audit != 4294967295ULL) {
        EXPECT_EQ(p::CurrentSessionId(), uint32_t(audit));
    } else {
        EXPECT_EQ(p::CurrentSessionId(), 0u);
    }
    // A console-session file in the machine root decides the active console session, with or
    // without a trailing newline.
    tarvos::testing::WriteFileBytes(root_.root() / "console-session", "7\n");
    EXPECT_EQ(p::ActiveConsoleSessionId(), 7u);
    tarvos::testing::WriteFileBytes(root_.root() / "console-session", "0");
    EXPECT_EQ(p::ActiveConsoleSessionId(), 0u);
    // Without that file another source answers, so only the absence of an exception is checked.
    fs::remove(root_.root() / "console-session");
    (void)p::ActiveConsoleSessionId();  // logind's answer, or 0; it must not fail
}

// ---- Known folders and profiles ----

TEST_F(AccountsTest, KnownFoldersAreTheWindowsOnes) {
    // These folders are fixed Windows paths; the profile folders depend on the account's name
    // alone.
    EXPECT_EQ(p::WindowsFolder(), u"C:\\Windows");
    EXPECT_EQ(p::ProgramFilesFolder(), u"C:\\Program Files");
    EXPECT_EQ(p::CommonAppDataFolder(), u"C:\\ProgramData");
    p::Account account;
    account.name = u"ann";
    EXPECT_EQ(p::ProfileFolder(account), u"C:\\Users\\ann");
    EXPECT_EQ(p::LocalAppDataFolder(account), u"C:\\Users\\ann\\AppData\\Local");
    EXPECT_EQ(p::RoamingAppDataFolder(account), u"C:\\Users\\ann\\AppData\\Roaming");
}

TEST_F(AccountsTest, ProfilesAndTheTempFolderAreMadeWhenMissing) {
    // EnsureProfile makes the profile mode 0700 with AppData Local and Roaming, but not Temp, and
    // leaves Users at 0755; a second call changes nothing.
    const auto self = p::CurrentAccount();
    const fs::path profile = root_.driveC() / "Users" / p::WideToUtf8(self.name);
    EXPECT_FALSE(fs::exists(profile));
    p::EnsureProfile(self);
    EXPECT_EQ(ModeOf(profile), 0700u);
    EXPECT_TRUE(fs::is_directory(profile / "AppData" / "Local"));
    EXPECT_TRUE(fs::is_directory(profile / "AppData" / "Roaming"));
    EXPECT_FALSE(fs::exists(profile / "AppData" / "Local" / "Temp"));
    EXPECT_EQ(ModeOf(root_.driveC() / "Users"), 0755u);
    p::EnsureProfile(self);  // again: nothing changes

    // TempFolder creates Temp on first use and returns the same Windows path each time, mapping to
    // the host folder inside the profile.
    const std::u16string temp = p::TempFolder(self);
    EXPECT_EQ(temp, u"C:\\Users\\" + self.name + u"\\AppData\\Local\\Temp");
    EXPECT_TRUE(fs::is_directory(p::ToHostPath(temp)));
    EXPECT_EQ(p::ToHostPath(temp), profile / "AppData" / "Local" / "Temp");
    EXPECT_EQ(p::TempFolder(self), temp);
}

TEST_F(AccountsTest, RootMakesProfilesForTheAccount) {
    // When root makes another account's profile, each folder it creates is handed to that account,
    // while the shared Users folder stays root's.
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(user);
    const auto account = p::AccountByUid(user.uid());
    ASSERT_TRUE(account.has_value());
    p::EnsureProfile(*account);
    const fs::path profile = root_.driveC() / "Users" / user.name();
    EXPECT_EQ(account->profileHost, profile);
    EXPECT_EQ(OwnerOf(profile), user.uid());
    EXPECT_EQ(ModeOf(profile), 0700u);
    EXPECT_EQ(OwnerOf(profile / "AppData"), user.uid());
    EXPECT_EQ(OwnerOf(profile / "AppData" / "Local"), user.uid());
    EXPECT_EQ(OwnerOf(profile / "AppData" / "Roaming"), user.uid());
    EXPECT_EQ(OwnerOf(root_.driveC() / "Users"), 0u);
    p::TempFolder(*account);
    EXPECT_EQ(OwnerOf(profile / "AppData" / "Local" / "Temp"), user.uid());

    // A link the account put in its profile is never followed by root.
    MAKE_TEST_USER(other);
    // The other account's AppData is a link to a folder root owns; EnsureProfile must throw
    // instead of creating Local inside it or handing the target over.
    const auto otherAccount = p::AccountByUid(other.uid());
    const fs::path target = root_.root() / "target";
    fs::create_directories(target);
    const fs::path otherProfile = root_.driveC() / "Users" / other.name();
    fs::create_directories(otherProfile);
    fs::create_directory_symlink(target, otherProfile / "AppData");
    EXPECT_THROW(p::EnsureProfile(*otherAccount), p::SystemError);
    EXPECT_EQ(OwnerOf(target), 0u);
    EXPECT_FALSE(fs::exists(target / "Local"));
}

}  // namespace

namespace {

// ---- Handing files to accounts ----

// Root hands what it made for an account to that account (a link itself, not what it points to);
// anyone else, and root for itself, leaves the owner alone.
TEST_F(AccountsTest, RootHandsFilesToTheirAccount) {
    // Only root changes owners, and only for an account other than root.
    if (::geteuid() != 0) GTEST_SKIP() << "handing files over needs root";
    constexpr uid_t kNobody = 65534;
    const fs::path file = root_.work() / "made.txt";
    const fs::path target = root_.work() / "target.txt";
    const fs::path link = root_.work() / "link";
    std::ofstream(file) << "x";
    std::ofstream(target) << "x";
    // The link is given away without its target: the link's own owner changes and the target stays
    // root's.
    fs::create_symlink(target, link);

    p::Account other;
    other.uid = kNobody;
    p::GiveToAccount(file, other);
    p::GiveToAccount(link, other);
    EXPECT_EQ(OwnerOf(file), kNobody);
    EXPECT_EQ(OwnerOf(link), kNobody);
    EXPECT_EQ(OwnerOf(target), 0u);

    p::Account rootAccount;
    // A default Account leaves the owner as it was.
    p::GiveToAccount(target, rootAccount);
    EXPECT_EQ(OwnerOf(target), 0u);

    // An ordinary account hands nothing over, even to itself.
    const fs::path mine = root_.work() / "mine.txt";
    std::ofstream(mine) << "x";
    ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
    // A child running as the file's owner asks to give the file to another uid; the owner must be
    // unchanged, and the child must still be running as that owner.
    EXPECT_EQ(RunInChild(
                  [&] {
                      p::Account someone;
                      someone.uid = 12345;
                      p::GiveToAccount(mine, someone);
                      return p::CurrentUid() == kNobody ? 0 : 1;
                  },
                  tarvos::testing::OtherAccount{kNobody, kNobody}),
              0);
    EXPECT_EQ(OwnerOf(mine), kNobody);
    EXPECT_EQ(p::CurrentUid(), 0u);
    // A missing path reports the file-not-found code instead of succeeding silently.
    EXPECT_EQ(ErrorOfGive(root_.work() / "missing", other), p::kErrorFileNotFound);
}

}  // namespace
