/*
 * Tests the readiness helpers: a wake signal whose descriptor turns ready when set, a wait over
 * several descriptors that reports which of them are ready, and a watch descriptor that turns
 * ready when a process ends. A limit of 0 makes the wait return at once, and no limit waits until
 * something is ready.
 */
#include "platform/readiness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "platform/win_error.h"
#include "testing/forked_child.h"

namespace {

namespace p = tarvos::platform;
using tarvos::testing::ChildProcess;

TEST(ReadinessTest, AWakeSetBeforeTheWaitIsSeenAndAClearEndsIt) {
    const p::WakeSignal wake;
    const std::array<int, 1> waited{wake.descriptor()};
    // With a zero limit the wait returns at once, so an unset wake reads as not ready.
    EXPECT_EQ(p::WaitReady(waited, 0), std::vector<bool>{false});
    wake.Set();
    wake.Set();
    EXPECT_EQ(p::WaitReady(waited, 0), std::vector<bool>{true});
    wake.Clear();  // two sets count as one: a single clear ends both
    EXPECT_FALSE(p::IsReady(wake.descriptor()));
}

TEST(ReadinessTest, AWaitWithoutLimitEndsWhenAnotherThreadSetsTheWake) {
    const p::WakeSignal idle;
    const p::WakeSignal wake;
    std::thread setter([&wake] { wake.Set(); });
    const std::array<int, 2> waited{idle.descriptor(), wake.descriptor()};
    // The result has one flag per descriptor in the order given. The idle wake stays false.
    EXPECT_EQ(p::WaitReady(waited), (std::vector<bool>{false, true}));
    setter.join();
}

TEST(ReadinessTest, AProcessWatchBecomesReadyWhenTheProcessEnds) {
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    // The child blocks on the pipe until the parent closes its write end, so it is still alive
    // when the watch is first checked. It closes its own copy of the write end so the read can see
    // end of file.
    ChildProcess child([&release] {
        char byte;
        ::close(release[1]);
        return ::read(release[0], &byte, 1) == 0 ? 0 : 1;
    });
    ::close(release[0]);
    const p::UniqueFd watch = p::WatchProcess(uint32_t(child.pid()));
    ASSERT_TRUE(watch.valid());
    EXPECT_FALSE(p::IsReady(watch.get()));
    ::close(release[1]);  // the child reads the end of the pipe and exits
    const std::array<int, 1> waited{watch.get()};
    EXPECT_EQ(p::WaitReady(waited), std::vector<bool>{true});
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ReadinessTest, NoWatchIsGivenForAnIdNoProcessHas) {
    // Neither id 0 nor ids held by no process give a valid watch.
    EXPECT_FALSE(p::WatchProcess(0).valid());
    EXPECT_FALSE(p::WatchProcess(0x7fffffffu).valid());
    EXPECT_FALSE(p::WatchProcess(0xffffffffu).valid());
}

TEST(ReadinessTest, AClosedDescriptorIsRefusedRatherThanWaitedOnForEver) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    const std::array<int, 1> waited{ends[0]};
    // Waiting on a closed descriptor throws instead of blocking.
    EXPECT_THROW(p::WaitReady(waited), p::SystemError);
}

}  // namespace
