/*
 * Tests the single-instance marker, a named token that only one holder at a time may own, through
 * InstanceMarker and the query IsMarkerHeld. Each test runs against its own TempMachineRoot, and
 * the tests expect one .lock file per name under its objects folder, in a Global folder or in a
 * per-session SessionN folder. Forked children report back through the one-byte Pipe helper, so
 * the parent checks state only after the child has taken or released its marker. Tests that span
 * accounts fork a child as the nobody account and are skipped unless NobodyWhenRoot yields one.
 */
#include "platform/instance_marker.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::platform::InstanceMarker;
using tarvos::platform::IsMarkerHeld;
using tarvos::platform::SystemError;
using tarvos::testing::ForkChild;
using tarvos::testing::ModeOf;
using tarvos::testing::NobodyWhenRoot;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WaitChild;
using tarvos::testing::WriteFileBytes;

// Collects every entry below folder, at any depth, that is not a directory, so a test can compare
// the set before and after a marker is made; the standard iterator throws if folder does not
// exist.
std::set<fs::path> FilesUnder(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) files.insert(entry.path());
    }
    return files;
}

std::string SessionFolder() {
    return "Session" + std::to_string(p::CurrentSessionId());
}

// Constructs and at once drops a marker, returning the code of any SystemError it throws, else 0.
// A marker refused as already held is still constructed without a throw, so that case also yields
// 0.
uint32_t MarkerError(const std::u16string& name) {
    try {
        InstanceMarker marker(name);
    } catch (const SystemError& e) {
        return e.code();
    }
    return 0;
}

// One-way byte channel between a parent and a forked child: both ends stay open in both processes
// after fork, and each side sends or waits for a single status character.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // The write result is discarded; negating it before the void cast keeps compilers from warning
    // about an ignored return value.
    void Send(char c) const { (void)!::write(fds_[1], &c, 1); }
    // The byte sent, or '\0' when none comes within a long grace (a child that failed early).
    char Receive() const {
        pollfd entry{fds_[0], POLLIN, 0};
        char c = 0;
        // Waits up to 30 seconds; a timeout, a poll error and a failed read all give '\0', which
        // never equals the 'y' the tests expect, so the parent's ASSERT fails instead of hanging.
        if (::poll(&entry, 1, 30'000) != 1 || ::read(fds_[0], &c, 1) != 1) return '\0';
        return c;
    }

private:
    // Index 0 is the read end and 1 the write end, as pipe() fills them.
    int fds_[2] = {-1, -1};
};

// Gives each test a fresh machine root, so no marker folders or files exist when it starts.
class InstanceMarkerTest : public ::testing::Test {
protected:
    TempMachineRoot root_;
};

TEST_F(InstanceMarkerTest, OneHolderAtATimeUntilItLetsGo) {
    for (const std::u16string name : {u"Global\\TarvosTray", u"TarvosTray"}) {
        auto first = std::make_unique<InstanceMarker>(name);
        EXPECT_TRUE(first->Held());
        EXPECT_TRUE(IsMarkerHeld(name));
        {
            // A second marker of the same name is refused, in this process as in any other.
            InstanceMarker second(name);
            EXPECT_TRUE(second.AlreadyHeld());
            EXPECT_FALSE(second.Held());
        }
        EXPECT_TRUE(IsMarkerHeld(name)) << "a refused marker must not release the holder";
        // Destroying the holder is what releases the name, so IsMarkerHeld must now report it free
        // and a third marker can take it.
        first.reset();
        EXPECT_FALSE(IsMarkerHeld(name));
        InstanceMarker third(name);
        EXPECT_TRUE(third.Held());
    }
}

// Querying names that were never made must not create the objects folder, and a marker released at
// the end of its block leaves the name free to take.
TEST_F(InstanceMarkerTest, TestingAMarkerNeitherTakesNorMakesIt) {
    EXPECT_FALSE(IsMarkerHeld(u"Global\\NeverMade"));
    EXPECT_FALSE(IsMarkerHeld(u"NeverMade"));
    EXPECT_FALSE(fs::exists(root_.root() / "objects"));

    { InstanceMarker made(u"Made"); }
    EXPECT_FALSE(IsMarkerHeld(u"Made"));
    InstanceMarker after(u"Made");
    EXPECT_TRUE(after.Held());
}

// The holder child never lets go by itself; it blocks in pause() until SIGKILL, so only the death
// of the process can free the marker.
TEST_F(InstanceMarkerTest, AbandonedWhenTheHolderIsKilled) {
    const std::u16string name = u"TarvosAgent";
    Pipe ready;
    const pid_t holder = ForkChild([&] {
        InstanceMarker marker(name);
        ready.Send(marker.Held() ? 'y' : 'n');
        ::pause();
        return 0;
    });
    // Waiting for 'y' first keeps the parent from checking before the child has built its marker.
    ASSERT_EQ(ready.Receive(), 'y');
    EXPECT_TRUE(IsMarkerHeld(name));
    // A temporary marker made while the child holds the name must be refused.
    EXPECT_TRUE(InstanceMarker(name).AlreadyHeld());

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    // WaitChild reports death by a signal as 128 plus the signal number, 128 + 9 = 137 for
    // SIGKILL.
    ASSERT_EQ(WaitChild(holder), 128 + SIGKILL);
    EXPECT_FALSE(IsMarkerHeld(name));
    InstanceMarker taken(name);
    EXPECT_TRUE(taken.Held());
}

TEST_F(InstanceMarkerTest, StartedProcessesDoNotInheritAMarker) {
    auto marker = std::make_unique<InstanceMarker>(u"Global\\Parent");
    ASSERT_TRUE(marker->Held());
    // The child is started while the marker is held; if it inherited the marker, the sleeping
    // child would keep the name held after the parent lets go.
    const auto child = p::StartProcess("/bin/sleep", {"30"});
    marker.reset();
    // Read before the child is killed, so the result reflects a moment when the child was still
    // alive.
    const bool heldAfterRelease = IsMarkerHeld(u"Global\\Parent");
    ::kill(child.pid, SIGKILL);
    p::WaitForProcess(child);
    EXPECT_FALSE(heldAfterRelease);
}

TEST_F(InstanceMarkerTest, GlobalAndSessionScopesAreSeparateSharedFolders) {
    // However restrictive the creator's umask, every account must be able to use the folders and
    // lock the files.
    const mode_t oldMask = ::umask(077);
    InstanceMarker global(u"Global\\Tarvos");
    InstanceMarker session(u"Tarvos");
    ::umask(oldMask);
    EXPECT_TRUE(global.Held());
    EXPECT_TRUE(session.Held()) << "a session name is not the global one";
    // Local\\Tarvos resolves to the session marker already held, so the new marker is refused.
    EXPECT_TRUE(InstanceMarker(u"Local\\Tarvos").AlreadyHeld()) << "Local\\ names the session";

    const fs::path objects = root_.root() / "objects";
    // Exactly two lock files: each is named after the text following the scope prefix, one in
    // Global and one in the session folder.
    EXPECT_EQ(FilesUnder(objects), (std::set<fs::path>{objects / "Global" / "Tarvos.lock",
                                                       objects / SessionFolder() / "Tarvos.lock"}));
    // 01777 is writable by every account with the sticky bit set, so any account may add entries
    // there but may remove only its own.
    EXPECT_EQ(ModeOf(objects), 01777u);
    EXPECT_EQ(ModeOf(objects / "Global"), 01777u);
    EXPECT_EQ(ModeOf(objects / SessionFolder()), 01777u);
    EXPECT_EQ(ModeOf(objects / "Global" / "Tarvos.lock"), 0644u);
    EXPECT_EQ(ModeOf(objects / SessionFolder() / "Tarvos.lock"), 0644u);
}

TEST_F(InstanceMarkerTest, EveryNameGetsItsOwnFileInsideItsScopeFolder) {
    const fs::path objects = root_.root() / "objects";
    struct Case {
        std::u16string name;
        std::string scope;  // empty: the session's
    };
    const std::vector<Case> cases = {
        {u"a\\b", ""},
        {u"a/b", ""},
        {u"..", ""},
        {u".", ""},
        {u"../../../escape", ""},
        {u"..\\..\\..\\escape", ""},
        {u"Global\\..\\..\\escape", "Global"},
        {u"Global\\/etc/passwd", "Global"},
        {u"Global\\Global\\x", "Global"},
        {u"x/../../y", ""},
        {u"with space", ""},
        {u"%2F", ""},  // must not meet "/" after encoding
        {u"/", ""},
        {u"Case", ""},
        {u"case", ""},
        {u"名前 ünï", ""},
        {u".lock", ""},
        {std::u16string(1000, u'x'), ""},
        {std::u16string(1000, u'x') + u"y", ""},
        {u"Global\\" + std::u16string(400, u'/'), "Global"},
        {std::u16string(95, u'a') + std::u16string(300, u'%'), ""},
    };
    // Every marker stays alive in held, so a name that resolved to an earlier file would show up
    // as a refused marker.
    std::vector<std::unique_ptr<InstanceMarker>> held;
    std::set<fs::path> before = FilesUnder(root_.root());
    for (const auto& c : cases) {
        // Failure messages show at most the first 40 characters of the name.
        const std::string label = p::WideToUtf8(c.name.substr(0, 40));
        held.push_back(std::make_unique<InstanceMarker>(c.name));
        // All names differ, so each one is a marker of its own.
        EXPECT_TRUE(held.back()->Held()) << label;
        EXPECT_TRUE(IsMarkerHeld(c.name)) << label;
        std::set<fs::path> after = FilesUnder(root_.root());
        std::vector<fs::path> added;
        for (const auto& file : after) {
            if (!before.count(file)) added.push_back(file);
        }
        // ASSERT stops at the first name that makes no new file or more than one, since later
        // diffs would be meaningless.
        ASSERT_EQ(added.size(), 1u) << label;
        const std::string scope = c.scope.empty() ? SessionFolder() : c.scope;
        // The parent must be the scope folder itself, so no name may add a subfolder or climb out
        // of it.
        EXPECT_EQ(added[0].parent_path(), objects / scope) << label;
        // 255 bytes is the usual limit on one file-name component on Linux file systems.
        EXPECT_LE(added[0].filename().string().size(), 255u) << label;
        // Moving the running set forward makes the next case's diff show only its own file.
        before = std::move(after);
    }
}

TEST_F(InstanceMarkerTest, RefusesANameWithoutText) {
    for (const std::u16string name : {u"", u"Global\\", u"Local\\"}) {
        EXPECT_EQ(MarkerError(name), p::kErrorInvalidName) << p::WideToUtf8(name);
    }
}

// The shared folders are writable by every account, so another account may plant anything at a
// marker's path; the marker refuses to follow it.
TEST_F(InstanceMarkerTest, RefusesWhatIsPlantedAtItsPath) {
    { InstanceMarker makesTheFolders(u"Global\\first"); }
    // The marker above is dropped at once, leaving behind the Global folder it created for the
    // entries planted below.
    const fs::path global = root_.root() / "objects" / "Global";
    const fs::path target = root_.root() / "target";
    // Plants a symlink to an existing file, a symlink to a missing path, a FIFO and a directory,
    // each at the path a Global marker of that name would use.
    WriteFileBytes(target, "precious");
    fs::create_symlink(target, global / "link.lock");
    fs::create_symlink(root_.root() / "nowhere", global / "dangling.lock");
    ASSERT_EQ(::mkfifo((global / "fifo.lock").c_str(), 0666), 0);
    fs::create_directory(global / "folder.lock");

    for (const std::u16string name :
         {u"Global\\link", u"Global\\dangling", u"Global\\fifo", u"Global\\folder"}) {
        // For each planted entry, both making and querying the marker must throw; neither may
        // report the name as free or held.
        EXPECT_NE(MarkerError(name), 0u) << p::WideToUtf8(name);
        EXPECT_THROW(IsMarkerHeld(name), SystemError) << p::WideToUtf8(name);
    }
    // The link target keeps its contents and the dangling link's target is never created, so
    // neither link was followed.
    EXPECT_EQ(ReadFileBytes(target), "precious");
    EXPECT_FALSE(fs::exists(root_.root() / "nowhere"));
}

// Markers are shared between accounts: one made by one account is seen and refused by another, in
// folders and files the other made.
TEST_F(InstanceMarkerTest, AccountsShareGlobalMarkers) {
    const auto nobody = NobodyWhenRoot();
    if (!nobody) GTEST_SKIP() << "needs root and the account nobody";
    // Gives group and others search permission on the root so the nobody child can reach the
    // objects folder below it.
    fs::permissions(root_.root(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);

    InstanceMarker rootsMarker(u"Global\\ByRoot");
    ASSERT_TRUE(rootsMarker.Held());
    Pipe ready;
    Pipe release;
    // The child runs as nobody and keeps its own marker alive until the parent sends on release,
    // so the parent can check it while it is held.
    const pid_t other = ForkChild(
        [&] {
            // '1': did not see root's marker; '2': could take it; '3': could not make its own.
            char result = 'y';
            // Only the first failed check is recorded; 'y' means all three passed.
            if (!IsMarkerHeld(u"Global\\ByRoot"))
                result = '1';
            else if (!InstanceMarker(u"Global\\ByRoot").AlreadyHeld())
                result = '2';
            InstanceMarker own(u"Global\\ByNobody");
            if (result == 'y' && !own.Held()) result = '3';
            ready.Send(result);
            release.Receive();
            return 0;
        },
        nobody);
    ASSERT_EQ(ready.Receive(), 'y');
    // Back in the root process, the marker nobody made, in a file nobody created, must be seen and
    // refused.
    EXPECT_TRUE(IsMarkerHeld(u"Global\\ByNobody"));
    EXPECT_TRUE(InstanceMarker(u"Global\\ByNobody").AlreadyHeld());
    release.Send('x');
    EXPECT_EQ(WaitChild(other), 0);
    // Once the child has exited, its marker is free and root can take it.
    EXPECT_TRUE(InstanceMarker(u"Global\\ByNobody").Held());
}

}  // namespace

namespace {

// Within a session only root's and the caller's markers count: another account's, held to keep
// the caller's program from starting, is refused instead of reported as held. Global markers stay
// shared (above).
TEST_F(InstanceMarkerTest, SessionMarkerOfAnotherAccountIsRefused) {
    const auto nobody = NobodyWhenRoot();
    if (!nobody) GTEST_SKIP() << "needs root and the account nobody";
    fs::permissions(root_.root(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    { InstanceMarker makesTheFolders(u"ByRoot"); }
    // Root creates the session folder first, and it must be writable by every account so the
    // nobody child can add its own lock file there.
    ASSERT_EQ(ModeOf(root_.root() / "objects" / SessionFolder()), 01777u);

    Pipe ready;
    Pipe release;
    const pid_t other = ForkChild(
        [&] {
            // As nobody, the child takes a session marker named Stub and holds it until released.
            InstanceMarker planted(u"Stub");
            ready.Send(planted.Held() ? 'y' : 'n');
            release.Receive();
            return 0;
        },
        nobody);
    ASSERT_EQ(ready.Receive(), 'y');
    // Root in the same session gets access denied from construction, and a throw from the query
    // even when the name is spelled Local\\Stub, instead of a refused marker.
    EXPECT_EQ(MarkerError(u"Stub"), p::kErrorAccessDenied);
    EXPECT_THROW(IsMarkerHeld(u"Local\\Stub"), SystemError);
    EXPECT_TRUE(InstanceMarker(u"ByRoot").Held()) << "root's own marker still serves";
    release.Send('x');
    EXPECT_EQ(WaitChild(other), 0);
}

}  // namespace
