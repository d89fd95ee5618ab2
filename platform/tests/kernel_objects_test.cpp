/*
 * Tests the named kernel objects (sections, events, mutexes and semaphores), which the tests
 * expect to find as .kobj files under the temporary machine root's objects folder. Objects are
 * created or opened by name, waited on with WaitOne and WaitAny, and checked across threads and
 * forked processes, with Pipe bytes ordering each step so a check runs only once the other side is
 * ready. Children wait at most kChildPatienceMs, so a lost wake-up shows as a failed status
 * instead of a hang. Further groups check that names stay inside the Global and session folders,
 * access between accounts when run as root, recovery after an object file is truncated, locally
 * unique ids, and a producer-consumer stress run across several processes.
 */
#include "platform/kernel_objects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/win_error.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using p::Event;
using p::EventReset;
using p::kInfinite;
using p::Mutex;
using p::ObjectSharing;
using p::Section;
using p::Semaphore;
using p::SystemError;
using p::WaitAny;
using p::WaitOne;
using p::WaitStatus;
using tarvos::testing::ForkChild;
using tarvos::testing::OtherAccount;
using tarvos::testing::RunInChild;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::TemporaryAccount;
using tarvos::testing::WaitChild;

// Children give up on a wait after this long, so a lost wake-up fails a test instead of hanging it.
constexpr uint32_t kChildPatienceMs = 30'000;

// Runs body and returns the code of the SystemError it throws, or kErrorSuccess when it returns
// normally; any other exception reaches the test unchanged.
template <typename Body>
uint32_t ErrorOf(Body&& body) {
    try {
        body();
    } catch (const SystemError& e) {
        return e.code();
    }
    return p::kErrorSuccess;
}

// True only for kSignaled; a timeout and an abandoned mutex both give false. Even with the default
// zero timeout a success takes the object: it consumes an auto-reset event, one semaphore count or
// one level of mutex ownership.
bool Signaled(p::WaitableObject& object, uint32_t timeoutMs = 0) {
    return WaitOne(object, timeoutMs).status == WaitStatus::kSignaled;
}

// One-byte channel shared by a parent and its forked children; several children may write to one
// pipe, and POSIX keeps single-byte writes whole.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void Send(char c) const { (void)!::write(fds_[1], &c, 1); }
    // The byte sent, or '\0' when none comes within graceMs.
    char Receive(int graceMs = 30'000) const {
        pollfd entry{fds_[0], POLLIN, 0};
        char c = 0;
        // A timeout, a poll error and a failed read all give '\0', so a caller can wait graceMs to
        // show that nothing was sent.
        if (::poll(&entry, 1, graceMs) != 1 || ::read(fds_[0], &c, 1) != 1) return '\0';
        return c;
    }

private:
    int fds_[2] = {-1, -1};
};

class KernelObjectsTest : public ::testing::Test {
protected:
    // Lists object files relative to objects, e.g. Global/Ready.kobj, or an empty set when no
    // named object has yet made the folder.
    std::set<fs::path> ObjectFiles() const {
        std::set<fs::path> files;
        const fs::path objects = root_.root() / "objects";
        if (!fs::exists(objects)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(objects)) {
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), objects));
        }
        return files;
    }

    TempMachineRoot root_;
};

// ---- Sections ----

TEST_F(KernelObjectsTest, SectionIsSharedMemoryBetweenProcesses) {
    // A new 5000-byte section reads as all zero bytes through its first view.
    Section made = Section::Create(u"Global\\Channel", 5000);
    EXPECT_FALSE(made.AlreadyExisted());
    ASSERT_EQ(made.Size(), 5000u);
    p::SectionView view = made.Map();
    for (std::byte b : view.bytes())
        ASSERT_EQ(b, std::byte{0});
    std::memcpy(view.data(), "ping", 4);

    // The child exits 0 only when it sees the size 5000 and the parent's ping, and then writes '!'
    // at the last byte, offset 4999.
    const int child = RunInChild([] {
        Section opened = Section::Open(u"Global\\Channel");
        p::SectionView childView = opened.Map();
        if (opened.Size() != 5000 || std::memcmp(childView.data(), "ping", 4) != 0) return 1;
        std::memcpy(childView.data() + 4999, "!", 1);
        return 0;
    });
    EXPECT_EQ(child, 0);
    // The parent sees the child's write through the view it already had, so both mapped the same
    // memory.
    EXPECT_EQ(char(view.data()[4999]), '!');

    // Made again under the same name: the existing section, with its own size.
    Section again = Section::Create(u"Global\\Channel", 16);
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_EQ(again.Size(), 5000u);
    EXPECT_EQ(std::memcmp(again.Map().data(), "ping", 4), 0);
}

// An object lives only while a handle is open: when the inner Open and then the outer Create have
// gone out of scope, the name is gone, its file is removed, and an Event may take the name with no
// clash of kinds.
TEST_F(KernelObjectsTest, TheLastHandleRemovesTheObject) {
    {
        Section first = Section::Create(u"Short", 64);
        {
            Section second = Section::Open(u"Short");
            // An opened handle reports AlreadyExisted, since it attaches to the object Create
            // made.
            EXPECT_TRUE(second.AlreadyExisted());
        }
        // The temporary from Open is destroyed at the end of this statement, leaving first as the
        // only handle.
        EXPECT_NO_THROW(Section::Open(u"Short")) << "a handle is still open";
    }
    EXPECT_EQ(ErrorOf([] { Section::Open(u"Short"); }), p::kErrorFileNotFound);
    EXPECT_TRUE(ObjectFiles().empty());
    EXPECT_FALSE(Event::Create(u"Short", EventReset::kManual, false).AlreadyExisted());
}

// Each case is one call that must throw, paired with its expected code; Taken is an existing
// event, so opening or creating that name as another kind fails with kErrorInvalidHandle instead
// of making a second object.
TEST_F(KernelObjectsTest, OpeningFailures) {
    Event event = Event::Create(u"Taken", EventReset::kManual, false);
    struct Case {
        const char* what;
        std::function<void()> open;
        uint32_t error;
    };
    const Case cases[] = {
        {"missing section", [] { Section::Open(u"Missing"); }, p::kErrorFileNotFound},
        {"missing event", [] { Event::Open(u"Global\\Missing"); }, p::kErrorFileNotFound},
        {"missing mutex", [] { Mutex::Open(u"Missing"); }, p::kErrorFileNotFound},
        {"missing semaphore", [] { Semaphore::Open(u"Missing"); }, p::kErrorFileNotFound},
        {"event as mutex", [] { Mutex::Open(u"Taken"); }, p::kErrorInvalidHandle},
        {"event as section", [] { Section::Create(u"Taken", 10); }, p::kErrorInvalidHandle},
        {"event as semaphore", [] { Semaphore::Create(u"Taken", 0, 1); }, p::kErrorInvalidHandle},
        {"opening without a name", [] { Event::Open(u""); }, p::kErrorInvalidName},
        {"empty global name", [] { Mutex::Open(u"Global\\"); }, p::kErrorInvalidName},
        {"empty section", [] { Section::Create(u"Empty", 0); }, p::kErrorInvalidParameter},
        {"semaphore above maximum", [] { Semaphore::Create(u"S1", 3, 2); },
         p::kErrorInvalidParameter},
        {"semaphore without maximum", [] { Semaphore::Create(u"S2", 0, 0); },
         p::kErrorInvalidParameter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.open), c.error) << c.what;
}

// Objects made with an empty name are separate: setting second leaves first clear, and nothing is
// written under objects.
TEST_F(KernelObjectsTest, UnnamedObjectsAreDistinctAndLeaveNoFile) {
    Event first = Event::Create(u"", EventReset::kManual, false);
    Event second = Event::Create(u"", EventReset::kAuto, false);
    EXPECT_FALSE(first.AlreadyExisted());
    second.Set();
    EXPECT_FALSE(Signaled(first));
    // Waiting for any of them works like for named ones, across threads.
    std::thread setter([&] {
        // The 20 ms delay gives WaitAny time to start blocking before first is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first.Set();
    });
    p::WaitableObject* both[] = {&first, &second};
    // second is still set from above, so the wait can end at once on index 1; only the status is
    // checked.
    const auto taken = WaitAny(both, kInfinite);
    setter.join();
    EXPECT_EQ(taken.status, WaitStatus::kSignaled);
    // A byte written through one view of an unnamed section is read back through a second view of
    // it.
    Section memory = Section::Create(u"", 64);
    memory.Map().data()[3] = std::byte{7};
    EXPECT_EQ(memory.Map().data()[3], std::byte{7});
    // Unnamed objects never create the objects folder.
    EXPECT_FALSE(fs::exists(root_.root() / "objects"));
}

// ---- Names ----

TEST_F(KernelObjectsTest, GlobalAndSessionNamesAreDifferentObjects) {
    // Global\\Ready and Ready are two objects, while Local\\Ready names the session object Ready
    // already made.
    Event global = Event::Create(u"Global\\Ready", EventReset::kManual, false);
    Event session = Event::Create(u"Ready", EventReset::kManual, false);
    EXPECT_FALSE(session.AlreadyExisted());
    EXPECT_TRUE(Event::Create(u"Local\\Ready", EventReset::kManual, false).AlreadyExisted());

    // Setting the global event leaves the session event clear.
    global.Set();
    EXPECT_FALSE(Signaled(session));
    EXPECT_TRUE(Signaled(global));

    const std::string sessionFolder = "Session" + std::to_string(p::CurrentSessionId());
    // Each scope folder holds one file named after the text after the prefix, with .kobj added.
    EXPECT_EQ(ObjectFiles(), (std::set<fs::path>{fs::path("Global") / "Ready.kobj",
                                                 fs::path(sessionFolder) / "Ready.kobj"}));
}

TEST_F(KernelObjectsTest, NamesStayInsideTheirFolder) {
    // The explicit length 8 keeps the embedded NUL in name\0nul, and 300 backslashes make a name
    // of nothing but separators.
    const std::u16string names[] = {
        u"..",
        u"Global\\..",
        u"..\\..\\escape",
        u"Global\\..\\..\\escape",
        u"a/../../../b",
        u"Global\\/etc/passwd",
        u"\\",
        u"Global\\Global\\x",
        std::u16string(u"name\0nul", 8),
        std::u16string(300, u'\\'),
    };
    // All events stay alive in the vector, so a later name that resolved to an earlier file would
    // be caught.
    std::vector<Event> events;
    for (const auto& name : names) {
        events.push_back(Event::Create(name, EventReset::kManual, false));
        EXPECT_FALSE(events.back().AlreadyExisted()) << "two names met in one object";
    }
    const std::set<fs::path> files = ObjectFiles();
    EXPECT_EQ(files.size(), std::size(names));
    for (const fs::path& file : files) {
        // Two path components are scope folder and file, e.g. Global/x.kobj; a third would mean a
        // subfolder.
        const auto parts = std::distance(file.begin(), file.end());
        EXPECT_EQ(parts, 2) << file;
        EXPECT_NE(file.filename(), "..");
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    // Also checks that no escape or b entry appeared beside objects in the machine root.
    std::set<fs::path> atRoot;
    for (const auto& entry : fs::directory_iterator(root_.root()))
        atRoot.insert(entry.path());
    EXPECT_EQ(atRoot.count(root_.root() / "escape"), 0u);
    EXPECT_EQ(atRoot.count(root_.root() / "b"), 0u);
}

// ---- Events ----

TEST_F(KernelObjectsTest, EventStatesWithinOneProcess) {
    // Created set, the manual-reset event stays signaled across polls until Reset.
    Event manual = Event::Create(u"Manual", EventReset::kManual, true);
    EXPECT_TRUE(Signaled(manual));
    EXPECT_TRUE(Signaled(manual)) << "a manual-reset event stays set";
    manual.Reset();
    // After Reset, both a zero-time poll and a 20 ms wait time out.
    EXPECT_EQ(WaitOne(manual, 0).status, WaitStatus::kTimeout);
    EXPECT_EQ(WaitOne(manual, 20).status, WaitStatus::kTimeout);

    Event automatic = Event::Create(u"Auto", EventReset::kAuto, false);
    EXPECT_FALSE(Signaled(automatic));
    // Two Sets do not add up: one wait takes the auto-reset event and it is clear again.
    automatic.Set();
    automatic.Set();
    EXPECT_TRUE(Signaled(automatic));
    EXPECT_FALSE(Signaled(automatic)) << "an auto-reset event resets when it releases a waiter";

    // A second handle sees the same event; creating it again keeps its state.
    Event again = Event::Create(u"Auto", EventReset::kManual, true);
    // The reset kind and the initial state passed to Create are ignored for an existing event: it
    // is still clear.
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_FALSE(Signaled(again));
}

// Four children open Go, send 'w' just before waiting, and exit 0 only if the wait is signaled
// within their patience.
TEST_F(KernelObjectsTest, ManualResetEventReleasesEveryWaitingProcess) {
    Event go = Event::Create(u"Go", EventReset::kManual, false);
    Pipe waiting;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(ForkChild([&] {
            Event event = Event::Open(u"Go");
            waiting.Send('w');
            return WaitOne(event, kChildPatienceMs).status == WaitStatus::kSignaled ? 0 : 1;
        }));
    }
    // A child may send 'w' a moment before it actually blocks; the manual-reset event still
    // releases it, since it stays set.
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_EQ(waiting.Receive(), 'w');
    go.Set();
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);
    // The event is still set after releasing every child.
    EXPECT_TRUE(Signaled(go));
}

// Three children wait on an auto-reset event, and each Set must let exactly one of them through.
TEST_F(KernelObjectsTest, AutoResetEventReleasesOneWaiterPerSet) {
    Event go = Event::Create(u"Go", EventReset::kAuto, false);
    Pipe waiting;
    Pipe released;
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(ForkChild([&] {
            Event event = Event::Open(u"Go");
            waiting.Send('w');
            if (WaitOne(event, kChildPatienceMs).status != WaitStatus::kSignaled) return 1;
            released.Send('r');
            return 0;
        }));
    }
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_EQ(waiting.Receive(), 'w');
    for (size_t i = 0; i < children.size(); ++i) {
        go.Set();
        // A child that waits after the Set still takes it, since the event stays set until one
        // waiter consumes it.
        ASSERT_EQ(released.Receive(), 'r');
        // One Set, one waiter: no second one may come through.
        EXPECT_EQ(released.Receive(200), '\0') << "a second waiter came through after set " << i;
    }
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);
    // After three Sets each consumed by a waiter, the event is clear.
    EXPECT_FALSE(Signaled(go));
}

// ---- Mutexes ----

TEST_F(KernelObjectsTest, MutexIsRecursiveForItsOwnerOnly) {
    // Created owned, the mutex belongs to this thread; otherThreadTakes polls it from a fresh
    // thread, releases it at once if taken, and reports whether it could take it.
    Mutex mutex = Mutex::Create(u"Lock", true);
    const auto otherThreadTakes = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = Signaled(mutex);
            if (taken) mutex.Release();
        });
        other.join();
        return taken;
    };
    // Ownership count: 1 from Create, 2 here, 1 after the first Release, 0 after the second; a
    // third Release then fails with kErrorNotOwner.
    ASSERT_TRUE(Signaled(mutex)) << "the owner takes it again";
    EXPECT_FALSE(otherThreadTakes());
    mutex.Release();
    EXPECT_FALSE(otherThreadTakes()) << "still held once";
    // Another process also times out while this thread holds the mutex.
    EXPECT_EQ(RunInChild([] {
                  Mutex opened = Mutex::Open(u"Lock");
                  return WaitOne(opened, 0).status == WaitStatus::kTimeout ? 0 : 1;
              }),
              0);
    mutex.Release();
    EXPECT_EQ(ErrorOf([&] { mutex.Release(); }), p::kErrorNotOwner);
    EXPECT_TRUE(otherThreadTakes());

    // Made again, an existing mutex is not taken even when asked to.
    Mutex again = Mutex::Create(u"Lock", true);
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_EQ(ErrorOf([&] { again.Release(); }), p::kErrorNotOwner);
}

// The helper thread takes the mutex and ends without releasing it; the next wait reports
// kAbandoned at index 0, the only object, and gives ownership to this thread.
TEST_F(KernelObjectsTest, MutexOfAnEndedThreadIsAbandoned) {
    Mutex mutex = Mutex::Create(u"Lock", false);
    std::thread([&] { ASSERT_TRUE(Signaled(mutex)); }).join();
    const p::WaitResult result = WaitOne(mutex, kChildPatienceMs);
    EXPECT_EQ(result.status, WaitStatus::kAbandoned);
    EXPECT_EQ(result.index, 0u);
    // Abandonment is told once; the mutex is then owned as usual.
    mutex.Release();
    EXPECT_TRUE(Signaled(mutex));
    mutex.Release();
}

// The owner is killed with SIGKILL either before the wait starts or while it waits; the waiter
// gets the mutex, told it was abandoned, whether or not the owner has been reaped yet.
TEST_F(KernelObjectsTest, MutexOfAKilledProcessIsAbandoned) {
    // Each case makes a fresh Global\\Owned mutex; the child opens it, takes it, sends 'y' and
    // pauses until killed.
    struct Case {
        const char* what;
        bool killWhileWaiting;
        bool reapFirst;
    };
    for (const Case c : {Case{"killed, reaped, then waited for", false, true},
                         Case{"killed, not reaped, then waited for", false, false},
                         Case{"killed while waited for", true, false}}) {
        SCOPED_TRACE(c.what);
        Mutex mutex = Mutex::Create(u"Global\\Owned", false);
        Pipe ready;
        const pid_t owner = ForkChild([&] {
            Mutex held = Mutex::Open(u"Global\\Owned");
            if (!Signaled(held)) return 1;
            ready.Send('y');
            ::pause();
            return 0;
        });
        ASSERT_EQ(ready.Receive(), 'y');
        // Confirms the child really owns the mutex before it is killed.
        ASSERT_EQ(WaitOne(mutex, 0).status, WaitStatus::kTimeout);

        std::optional<p::WaitResult> result;
        std::thread waiter;
        // In the kill-while-waiting case the waiter thread starts before the kill, so it may
        // already be blocked when SIGKILL lands.
        if (c.killWhileWaiting) {
            waiter = std::thread([&] {
                result = WaitOne(mutex, kChildPatienceMs);
                // Releasing on any result but a timeout keeps the thread from ending while it owns
                // the mutex, which would abandon it once more.
                if (result->status != WaitStatus::kTimeout) mutex.Release();
            });
        }
        ASSERT_EQ(::kill(owner, SIGKILL), 0);
        // Reaping before the wait checks that abandonment is still seen once the process is gone
        // from the process table.
        if (c.reapFirst) {
            ASSERT_EQ(WaitChild(owner), 128 + SIGKILL);
        }
        if (c.killWhileWaiting) {
            waiter.join();
        } else {
            result = WaitOne(mutex, kChildPatienceMs);
            if (result->status != WaitStatus::kTimeout) mutex.Release();
        }
        // In the other cases the owner is reaped only after the wait has ended.
        if (!c.reapFirst) {
            ASSERT_EQ(WaitChild(owner), 128 + SIGKILL);
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, WaitStatus::kAbandoned);
        // After the release the mutex is free, and a fresh poll takes it as usual.
        EXPECT_TRUE(Signaled(mutex)) << "released after the abandoned wait";
        mutex.Release();
    }
}

// ---- Semaphores ----

TEST_F(KernelObjectsTest, SemaphoreCountsUpToItsMaximum) {
    // Starts at 2 of a maximum of 3: two polls take both counts and a third finds none.
    Semaphore semaphore = Semaphore::Create(u"Slots", 2, 3);
    EXPECT_TRUE(Signaled(semaphore));
    EXPECT_TRUE(Signaled(semaphore));
    EXPECT_FALSE(Signaled(semaphore));
    // Release returns the count before it: 0 here, leaving 1.
    EXPECT_EQ(semaphore.Release(), 0u);
    // Adding 3 to 1 would give 4, above the maximum of 3, so the release is refused and the count
    // stays 1.
    EXPECT_EQ(ErrorOf([&] { semaphore.Release(3); }), p::kErrorTooManyPosts);
    // 1 + 2 = 3 is allowed and returns the earlier 1; the semaphore is now full.
    EXPECT_EQ(semaphore.Release(2), 1u) << "a refused release adds nothing";
    // At the maximum, even one more count is too many.
    EXPECT_EQ(ErrorOf([&] { semaphore.Release(); }), p::kErrorTooManyPosts);
    EXPECT_EQ(ErrorOf([&] { semaphore.Release(0); }), p::kErrorInvalidParameter);
    // The largest possible count is also refused as too many.
    EXPECT_EQ(ErrorOf([&] { semaphore.Release(0xFFFFFFFFu); }), p::kErrorTooManyPosts);

    // Another process takes all three and gives one back.
    EXPECT_EQ(RunInChild([] {
                  Semaphore opened = Semaphore::Open(u"Slots");
                  for (int i = 0; i < 3; ++i) {
                      if (!Signaled(opened)) return 1;
                  }
                  if (Signaled(opened)) return 2;
                  return opened.Release() == 0 ? 0 : 3;
              }),
              0);
    // The one count the child gave back is the only one left.
    EXPECT_TRUE(Signaled(semaphore));
    EXPECT_FALSE(Signaled(semaphore));
}

// ---- Waiting for several objects ----

TEST_F(KernelObjectsTest, WaitAnyReturnsTheObjectSetByAnotherProcess) {
    // The objects sit at indexes 0 to 3 of the wait array below; each case's signal function has
    // no captures and runs in a forked child, so it opens its object by name.
    Event first = Event::Create(u"First", EventReset::kAuto, false);
    Semaphore second = Semaphore::Create(u"Second", 0, 5);
    Event third = Event::Create(u"Global\\Third", EventReset::kManual, false);
    Mutex fourth = Mutex::Create(u"Fourth", false);
    Mutex blocker = Mutex::Create(u"Fourth", false);  // a second handle, owned by a child below

    struct Case {
        size_t index;
        int (*signal)();
    };
    // Each case pairs the expected index with a child action that signals only that object.
    const Case cases[] = {
        {0,
         [] {
             Event::Open(u"First").Set();
             return 0;
         }},
        {1, [] { return Semaphore::Open(u"Second").Release() == 0 ? 0 : 1; }},
        {2,
         [] {
             Event::Open(u"Global\\Third").Set();
             return 0;
         }},
    };
    Pipe ready;
    // The mutex is owned by a process that stays alive, so it is not what the wait takes.
    const pid_t owner = ForkChild([&] {
        if (!Signaled(blocker)) return 1;
        ready.Send('y');
        ::pause();
        return 0;
    });
    ASSERT_EQ(ready.Receive(), 'y');
    p::WaitableObject* const objects[] = {&first, &second, &third, &fourth};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The signaler waits 20 ms so the WaitAny below has time to block, then exits with the
        // action's result.
        const pid_t signaler = ForkChild([&] {
            ::usleep(20'000);
            return c.signal();
        });
        const p::WaitResult result = WaitAny(objects, kChildPatienceMs);
        EXPECT_EQ(WaitChild(signaler), 0);
        EXPECT_EQ(result.status, WaitStatus::kSignaled);
        EXPECT_EQ(result.index, c.index);
        // third is manual-reset and stays set after its case, so it is reset here; first and
        // second were consumed by the wait.
        third.Reset();
    }
    // With nothing set and the mutex owned by a live child, a 10 ms wait times out.
    EXPECT_EQ(WaitAny(objects, 10).status, WaitStatus::kTimeout);
    ::kill(owner, SIGKILL);
    EXPECT_EQ(WaitChild(owner), 128 + SIGKILL);
    // Once the owner is killed and reaped, the wait ends on the mutex at index 3 as abandoned, and
    // this thread owns it.
    const p::WaitResult abandoned = WaitAny(objects, kChildPatienceMs);
    EXPECT_EQ(abandoned.status, WaitStatus::kAbandoned);
    EXPECT_EQ(abandoned.index, 3u);
    fourth.Release();
}

// a and c start set and b starts full at 1 of 1. Each zero-time WaitAny takes only the first
// signaled object in array order: b at index 0, then a at 1, then c at 2, after which nothing is
// left.
TEST_F(KernelObjectsTest, WaitAnyTakesOnlyTheFirstSignaledObject) {
    Event a = Event::Create(u"A", EventReset::kAuto, true);
    Semaphore b = Semaphore::Create(u"B", 1, 1);
    Event c = Event::Create(u"C", EventReset::kAuto, true);
    EXPECT_EQ(WaitAny({&b, &a, &c}, 0).index, 0u);
    EXPECT_EQ(WaitAny({&b, &a, &c}, 0).index, 1u);
    EXPECT_EQ(WaitAny({&b, &a, &c}, 0).index, 2u);
    EXPECT_EQ(WaitAny({&b, &a, &c}, 0).status, WaitStatus::kTimeout);

    // An empty array and one entry beyond kMaximumWaitObjects are both invalid parameters.
    EXPECT_EQ(ErrorOf([] { WaitAny(std::span<p::WaitableObject* const>(), 0); }),
              p::kErrorInvalidParameter);
    std::vector<p::WaitableObject*> tooMany(p::kMaximumWaitObjects + 1, &a);
    EXPECT_EQ(ErrorOf([&] { WaitAny(tooMany, 0); }), p::kErrorInvalidParameter);
}

// ---- Access ----

TEST_F(KernelObjectsTest, OwnerOnlyObjectsRefuseOtherAccounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    const TemporaryAccount user;
    ASSERT_ACCOUNT_MADE(user);
    // A temporary account plays the other side; opening the root to 0755 lets it reach the objects
    // folder.
    fs::permissions(root_.root(), fs::perms(0755));

    Event mine = Event::Create(u"Global\\Mine", EventReset::kManual, false);
    Section mineToo = Section::Create(u"Global\\MineToo", 100);
    Event shared =
        Event::Create(u"Global\\Shared", EventReset::kManual, false, ObjectSharing::kEveryAccount);
    // Object files are 0600 by default; kEveryAccount makes them 0666.
    EXPECT_EQ(fs::status(root_.root() / "objects" / "Global" / "Mine.kobj").permissions(),
              fs::perms(0600));
    EXPECT_EQ(fs::status(root_.root() / "objects" / "Global" / "Shared.kobj").permissions(),
              fs::perms(0666));

    // As the other account, the child must be denied opening and creating Mine and opening
    // MineToo; it returns 1 to 3 at the first check that fails and finally sets the shared event.
    const int child = RunInChild(
        [] {
            if (ErrorOf([] { Event::Open(u"Global\\Mine"); }) != p::kErrorAccessDenied) return 1;
            if (ErrorOf([] { Event::Create(u"Global\\Mine", EventReset::kManual, true); }) !=
                p::kErrorAccessDenied) {
                return 2;
            }
            if (ErrorOf([] { Section::Open(u"Global\\MineToo"); }) != p::kErrorAccessDenied) {
                return 3;
            }
            Event::Open(u"Global\\Shared").Set();
            return 0;
        },
        OtherAccount{user.uid(), user.gid()});
    EXPECT_EQ(child, 0);
    // mine stays clear while shared is set, which shows the child reached its end.
    EXPECT_FALSE(Signaled(mine));
    EXPECT_TRUE(Signaled(shared));
}

TEST_F(KernelObjectsTest, ObjectMadeForAnAccountIsThatAccountsAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for a second account";
    const TemporaryAccount user;
    const TemporaryAccount stranger;
    ASSERT_ACCOUNT_MADE(user);
    ASSERT_ACCOUNT_MADE(stranger);
    fs::permissions(root_.root(), fs::perms(0755));

    // Made by root for user, the object reports user as owner while its file stays 0600.
    Event forUser = Event::Create(u"Global\\ForUser", EventReset::kManual, false,
                                  p::ObjectSecurity::OwnedBy(user.uid()));
    EXPECT_EQ(forUser.OwnerAccountId(), user.uid());
    EXPECT_EQ(fs::status(root_.root() / "objects" / "Global" / "ForUser.kobj").permissions(),
              fs::perms(0600));
    // The system account opens it again for the same account; the account itself may use it.
    EXPECT_NO_THROW(Event::Create(u"Global\\ForUser", EventReset::kManual, false,
                                  p::ObjectSecurity::OwnedBy(user.uid())));
    // The owning account can open and set the event.
    EXPECT_EQ(RunInChild(
                  [] {
                      Event::Open(u"Global\\ForUser").Set();
                      return 0;
                  },
                  OtherAccount{user.uid(), user.gid()}),
              0);
    EXPECT_TRUE(Signaled(forUser));
    // A third account is denied.
    EXPECT_EQ(RunInChild(
                  [] {
                      return ErrorOf([] { Event::Open(u"Global\\ForUser"); }) ==
                                     p::kErrorAccessDenied
                                 ? 0
                                 : 1;
                  },
                  OtherAccount{stranger.uid(), stranger.gid()}),
              0);

    // A name that a third account took first is not handed to the account it was meant for.
    const pid_t planter = ForkChild(
        [] {
            // The stranger's child creates Planted, open to every account, and keeps it alive
            // until killed.
            Event planted = Event::Create(u"Global\\Planted", EventReset::kManual, false,
                                          ObjectSharing::kEveryAccount);
            ::pause();
            return 0;
        },
        OtherAccount{stranger.uid(), stranger.gid()});
    const fs::path plantedFile = root_.root() / "objects" / "Global" / "Planted.kobj";
    // Polls up to 500 times at 10 ms, about 5 seconds, for the planted file before root uses the
    // name.
    for (int i = 0; i < 500 && !fs::exists(plantedFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Root asking for the name on user's behalf is refused instead of being handed the stranger's
    // object.
    EXPECT_EQ(ErrorOf([&] {
                  Event::Create(u"Global\\Planted", EventReset::kManual, false,
                                p::ObjectSecurity::OwnedBy(user.uid()));
              }),
              p::kErrorAccessDenied);
    ::kill(planter, SIGKILL);
    WaitChild(planter);
}

// A second account's attacks on the objects of a session: a session folder made ahead of its
// login, and objects planted in a session folder under names the owner's programs use (an already
// set cancel event, a held single-instance mutex). The owner's programs refuse them; objects that
// root or the owner made keep working.
TEST_F(KernelObjectsTest, SessionObjectsOfAnotherAccountAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other accounts";
    const TemporaryAccount owner;
    const TemporaryAccount attacker;
    if (!owner.Made() || !attacker.Made()) GTEST_SKIP() << "useradd could not make test accounts";
    fs::permissions(root_.root(), fs::perms(0755));
    const OtherAccount asOwner{owner.uid(), owner.gid()};
    const OtherAccount asAttacker{attacker.uid(), attacker.gid()};
    const fs::path objects = root_.root() / "objects";
    const fs::path session = objects / ("Session" + std::to_string(p::CurrentSessionId()));
    // Runs use as the owner in a child and returns 0 only when it throws access denied.
    const auto refusedToOwner = [&](const std::function<void()>& use) {
        return RunInChild([&] { return ErrorOf(use) == p::kErrorAccessDenied ? 0 : 1; }, asOwner);
    };
    // setCancel and claimStub are the owner's calls under the names planted below; claimStub asks
    // for initial ownership.
    const auto setCancel = [] { Event::Create(u"CancelEvent_1", EventReset::kManual, false); };
    const auto claimStub = [] { Mutex::Create(u"SealStub", true); };

    // The session's folder, made by the attacker before the owner's programs ran: the owner's
    // objects of the session go to a folder of the owner's own instead.
    { Event::Create(u"Global\\First", EventReset::kManual, false); }
    // The other account creates the session folder first and sets it to 0777 regardless of its
    // umask.
    ASSERT_EQ(RunInChild(
                  [&] {
                      if (::mkdir(session.c_str(), 0777) != 0) return 1;
                      return ::chmod(session.c_str(), 0777) == 0 ? 0 : 2;
                  },
                  asAttacker),
              0);
    // The test expects the owner's folder to be the session folder's name, a dot and the owner's
    // uid, e.g. Session2.1001.
    const fs::path ownFolder = session.string() + "." + std::to_string(owner.uid());
    // As the owner, a new cancel event must be fresh and clear, settable through a second handle,
    // and stored in that folder.
    EXPECT_EQ(RunInChild(
                  [&] {
                      Event cancel = Event::Create(u"CancelEvent_1", EventReset::kManual, false);
                      if (cancel.AlreadyExisted() || Signaled(cancel)) return 1;
                      Event::Open(u"CancelEvent_1").Set();
                      if (!Signaled(cancel)) return 2;
                      return fs::exists(ownFolder / "CancelEvent_1.kobj") ? 0 : 3;
                  },
                  asOwner),
              0);
    // The owner's folder is private, 0700, and the other account's folder stays empty.
    EXPECT_EQ(fs::status(ownFolder).permissions(), fs::perms(0700));
    EXPECT_TRUE(fs::is_empty(session)) << "nothing of the owner's in the attacker's folder";
    // Removing both folders lets the next part start with a session folder that root creates.
    fs::remove_all(session);
    fs::remove_all(ownFolder);

    // Objects planted in a session folder that root made.
    Event rootsShared =
        Event::Create(u"RootsShared", EventReset::kManual, false, ObjectSharing::kEveryAccount);
    // Created by root, the session folder has mode 01777.
    ASSERT_EQ(fs::status(session).permissions(), fs::perms(01777));
    Pipe planted;
    // The other account plants a cancel event that is already set and an owned SealStub mutex,
    // both open to every account, then pauses.
    const pid_t planter = ForkChild(
        [&] {
            Event cancel = Event::Create(u"CancelEvent_1", EventReset::kManual, true,
                                         ObjectSharing::kEveryAccount);
            Mutex stub = Mutex::Create(u"SealStub", true, ObjectSharing::kEveryAccount);
            planted.Send('p');
            ::pause();
            return 0;
        },
        asAttacker);
    ASSERT_EQ(planted.Receive(), 'p');
    // The owner is refused both creating and opening the planted names.
    EXPECT_EQ(refusedToOwner(setCancel), 0);
    EXPECT_EQ(refusedToOwner(claimStub), 0);
    EXPECT_EQ(refusedToOwner([] { Mutex::Open(u"SealStub"); }), 0);
    // Root is refused claiming the planted mutex as well.
    EXPECT_EQ(ErrorOf(claimStub), p::kErrorAccessDenied);

    // The owner's own objects and root's shared one still serve the owner.
    EXPECT_EQ(RunInChild(
                  [] {
                      // As the owner, a new event of its own works normally and it may set root's
                      // shared event, but creating RootsShared as its own is denied.
                      Event own = Event::Create(u"CancelEvent_2", EventReset::kManual, false);
                      if (own.AlreadyExisted() || Signaled(own)) return 1;
                      Event::Open(u"CancelEvent_2").Set();
                      if (!Signaled(own)) return 2;
                      Event::Open(u"RootsShared").Set();
                      // Open to every account, so not one to take as the owner's own.
                      return ErrorOf([] {
                                 Event::Create(u"RootsShared", EventReset::kManual, false);
                             }) == p::kErrorAccessDenied
                                 ? 0
                                 : 3;
                  },
                  asOwner),
              0);
    // Shows that the owner's Set reached root's event.
    EXPECT_TRUE(Signaled(rootsShared));
    ::kill(planter, SIGKILL);
    WaitChild(planter);
}

// ---- Locally unique ids ----

// ---- Object files cut short ----

// Whoever may write an object's file may also cut it short, and touching a page past the new end
// raises SIGBUS. A cut costs the object's contents (they read as zero), never the process, and
// others can still open the object.
class CutObjectTest : public KernelObjectsTest {
protected:
    // Cuts the one object file there is to size bytes, as a peer with write access can.
    void CutTheObjectFile(off_t size) const {
        // A failed ASSERT returns from this helper only, with the test already marked as failed.
        const auto files = ObjectFiles();
        ASSERT_EQ(files.size(), 1u);
        ASSERT_EQ(::truncate((root_.root() / "objects" / *files.begin()).c_str(), size), 0);
    }
};

TEST_F(CutObjectTest, ASectionCutShortStaysSharedAndCanBeOpenedAgain) {
    // Three pages, 12288 bytes.
    constexpr size_t kSize = 3 * 4096;
    Section made = Section::Create(u"Global\\Cut", kSize, ObjectSharing::kEveryAccount);
    const p::SectionView view = made.Map();
    const Section opened = Section::Open(u"Global\\Cut");
    const p::SectionView other = opened.Map();
    // Cut within the record, within the data, and all of it.
    for (const off_t size : {off_t(0), off_t(10), off_t(4096 + 100)}) {
        // Each round fills the mapping with 'x' before the cut, so any zero read afterwards can
        // only come from the cut.
        std::memset(view.data(), 'x', kSize);
        CutTheObjectFile(size);
        // Writing the last byte after the cut must not end the process, and the other view must
        // see the write.
        view.data()[kSize - 1] = std::byte{'y'};
        EXPECT_EQ(other.data()[kSize - 1], std::byte{'y'}) << "still shared, cut at " << size;
        // The byte before it was also written as 'x' and now reads as 0.
        EXPECT_EQ(other.data()[kSize - 2], std::byte{0}) << "cut bytes read as zero";
        // A new Open still reports the full 12288 bytes.
        EXPECT_EQ(Section::Open(u"Global\\Cut").Size(), kSize) << "record put back";
    }
}

TEST_F(CutObjectTest, AnEventCutShortWhileWaitedForStillWakesItsWaiter) {
    Event event = Event::Create(u"Global\\CutEvent", EventReset::kManual, false,
                                ObjectSharing::kEveryAccount);
    Event setter = Event::Open(u"Global\\CutEvent");
    std::atomic<bool> woke = false;
    // The waiter blocks through one handle; about 100 ms later the file is cut to zero and the
    // event is set through the other handle.
    std::thread waiter([&] { woke = Signaled(event, kChildPatienceMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CutTheObjectFile(0);
    setter.Set();
    waiter.join();
    EXPECT_TRUE(woke);
    // A fresh Open finds the event set.
    Event reopened = Event::Open(u"Global\\CutEvent");
    EXPECT_TRUE(Signaled(reopened)) << "record put back";
}

TEST_F(CutObjectTest, MendPutsBackWhatAPeerCutOrRewroteWhileNobodyLooked) {
    const Section made = Section::Create(u"Global\\Idle", 100, ObjectSharing::kEveryAccount);
    CutTheObjectFile(0);
    // With the file cut, Open is refused until Mend on a live handle restores it; a second Mend
    // has nothing to do and returns false.
    EXPECT_EQ(ErrorOf([] { Section::Open(u"Global\\Idle"); }), p::kErrorAccessDenied);
    EXPECT_TRUE(made.Mend());
    EXPECT_FALSE(made.Mend()) << "nothing left to mend";
    EXPECT_EQ(Section::Open(u"Global\\Idle").Size(), 100u);

    // A kind word rewritten, as a peer that wants openers to fail would.
    Event event = Event::Create(u"Global\\Rewritten", EventReset::kManual, false,
                                ObjectSharing::kEveryAccount);
    *(event.StateWord() - 1) = 0x7fff;
    // After the word before the state word is overwritten, opening reports an invalid handle until
    // Mend restores it.
    EXPECT_EQ(ErrorOf([] { Event::Open(u"Global\\Rewritten"); }), p::kErrorInvalidHandle);
    EXPECT_TRUE(event.Mend());
    EXPECT_NO_THROW(Event::Open(u"Global\\Rewritten"));
}

TEST_F(CutObjectTest, APeerThatKeepsCuttingOnlyTakesThisViewOffTheObject) {
    const Section made = Section::Create(u"Global\\Loop", 4096, ObjectSharing::kEveryAccount);
    const p::SectionView view = made.Map();
    const p::SectionView other = made.Map();
    // After 100 rounds of cutting and then writing through view, view is expected to stop sharing
    // memory with other.
    for (int i = 0; i < 100; ++i) {
        CutTheObjectFile(0);
        view.data()[100] = std::byte(i);
    }
    // Past the bound the view runs on pages of its own.
    view.data()[200] = std::byte{1};
    // other still reads 0 at offset 200 while view reads 1.
    EXPECT_EQ(other.data()[200], std::byte{0});
    EXPECT_EQ(view.data()[200], std::byte{1});
}

// With a section mapped in the child, a bus error that comes from outside every object, from a
// plain truncated file or from SIGBUS sent directly, must still end the child by a signal.
TEST(GuardedMappingTest, ABusErrorOutsideEveryObjectStillEndsTheProcess) {
    TempMachineRoot root;
    const fs::path plain = root.root() / "plain";
    const std::function<void()> faults[] = {
        // A cut file that is not an object.
        [&] {
            const int fd = ::open(plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::ftruncate(fd, 4096) != 0) return;
            auto* page = static_cast<volatile char*>(
                ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            // The page is mapped while the file is 4096 bytes long and the file is then cut to 0,
            // so writing page[0] touches memory past the file's end.
            if (::ftruncate(fd, 0) != 0) return;
            page[0] = 1;
        },
        // The signal sent, not raised by a fault.
        [] { ::kill(::getpid(), SIGBUS); },
    };
    for (const auto& fault : faults) {
        const int code = RunInChild([&] {
            // The section is created and mapped first, so an object mapping exists in the child
            // when the signal comes.
            const Section guarded = Section::Create(u"Guarded", 64);
            const p::SectionView view = guarded.Map();
            fault();
            return 0;
        });
        // SIGBUS, or the sanitizer's abort where it reports the signal.
        EXPECT_GT(code, 128) << "the child survived a bus error that no object explains";
    }
}

// 1000 ids from this process must all differ and have the top bit set, and an id from a child must
// not be among them.
TEST(KernelObjectsUniqueIdTest, ValuesDoNotRepeatAcrossProcesses) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t id = p::AllocateLocallyUniqueId();
        // A nonzero id >> 63 means the top bit of the 64 is set.
        EXPECT_NE(id >> 63, 0u) << "ids keep clear of the well-known small ones";
        EXPECT_TRUE(seen.insert(id).second);
    }
    Pipe fromChild;
    EXPECT_EQ(RunInChild([&] {
                  const uint64_t id = p::AllocateLocallyUniqueId();
                  for (size_t i = 0; i < sizeof(id); ++i)
                      fromChild.Send(char(id >> (8 * i)));
                  return 0;
              }),
              0);
    uint64_t childId = 0;
    for (size_t i = 0; i < sizeof(childId); ++i) {
        // Casting through uint8_t keeps a byte from sign-extending where char is signed.
        childId |= uint64_t(uint8_t(fromChild.Receive())) << (8 * i);
    }
    EXPECT_EQ(seen.count(childId), 0u);
}

// ---- Stress ----

// Producers and consumers in several processes hand thousands of items through a bounded buffer
// of two semaphores, the consumers waiting on "filled" or "stop" at once. A lost wake-up leaves a
// process waiting until its patience runs out, and the counts do not add up.
TEST_F(KernelObjectsTest, StressNoWakeUpIsLost) {
    // 3 consumers, 6000 items and 4 slots: Free starts at 4 of 4 and Filled at 0 of 4, so the
    // producer blocks once four items are waiting.
    constexpr int kConsumers = 3;
    constexpr uint32_t kItems = 6000;
    constexpr uint32_t kSlots = 4;
    Semaphore freeSlots = Semaphore::Create(u"Free", kSlots, kSlots);
    Semaphore filled = Semaphore::Create(u"Filled", 0, kSlots);
    Event stop = Event::Create(u"Stop", EventReset::kManual, false);
    Mutex counterLock = Mutex::Create(u"CounterLock", false);
    // One counter per consumer plus a shared total, 4 uint32 words here, starting at zero as a new
    // section does.
    Section counts = Section::Create(u"Counts", sizeof(uint32_t) * (kConsumers + 1));
    const p::SectionView countsView = counts.Map();
    // The parent reads the consumers' counts through this mapping after they exit, so their
    // increments must land in the shared section.
    auto* slots = reinterpret_cast<uint32_t*>(countsView.data());

    std::vector<pid_t> consumers;
    for (int i = 0; i < kConsumers; ++i) {
        // Each consumer opens its own handles by name and loops. Every filled item raises its own
        // counter and the locked total and then frees a slot. Stop ends it with 0; a wait that is
        // not signaled exits 1, and failing to take the lock exits 2.
        consumers.push_back(ForkChild([&, i] {
            Semaphore myFree = Semaphore::Open(u"Free");
            Semaphore myFilled = Semaphore::Open(u"Filled");
            Event myStop = Event::Open(u"Stop");
            Mutex myLock = Mutex::Open(u"CounterLock");
            for (;;) {
                // Index 1 is stop; Filled comes first, so when both are signaled the wait takes an
                // item instead of stopping.
                const p::WaitResult got = WaitAny({&myFilled, &myStop}, kChildPatienceMs);
                if (got.status != WaitStatus::kSignaled) return 1;
                if (got.index == 1) return 0;
                // Only consumer i writes slots[i], so this counter needs no lock.
                ++slots[i];
                // A shared total under the mutex: a lost or doubled acquisition shows in the sum.
                if (!Signaled(myLock, kChildPatienceMs)) return 2;
                ++slots[kConsumers];
                myLock.Release();
                myFree.Release();
            }
        }));
    }
    bool producedAll = true;
    // The producer takes one free slot per item and posts it as filled, stopping at the first
    // timeout.
    for (uint32_t item = 0; item < kItems && producedAll; ++item) {
        producedAll = Signaled(freeSlots, kChildPatienceMs);
        if (producedAll) filled.Release();
    }
    EXPECT_TRUE(producedAll);
    // Every item consumed once every slot is free again.
    for (uint32_t slot = 0; slot < kSlots && producedAll; ++slot) {
        EXPECT_TRUE(Signaled(freeSlots, kChildPatienceMs));
    }
    // Stop is set only after that drain, so no consumer leaves with items unread.
    stop.Set();
    for (pid_t consumer : consumers)
        EXPECT_EQ(WaitChild(consumer), 0);
    uint32_t sum = 0;
    for (int i = 0; i < kConsumers; ++i)
        sum += slots[i];
    // The per-consumer counts must add up to 6000, and the locked total must also be 6000.
    EXPECT_EQ(sum, kItems);
    EXPECT_EQ(slots[kConsumers], kItems);
}

}  // namespace
