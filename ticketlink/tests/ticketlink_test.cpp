// The client library against a running ticket service, each client a process of its own that
// loads TicketLink.dll the way the suite's programs do.

#include "ticketlink/ticketlink.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "platform/accounts.h"
#include "platform/local_memory.h"
#include "platform/win_path.h"
#include "proxy_client.h"
#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

using namespace ticketlink_tests;

using TicketLinkTest = ServiceFixture;

// Each nonzero return names the step that failed, so the expected 0 means every step held; each
// block getInfo hands back is freed with LocalFree once it has been compared.
TEST_F(TicketLinkTest, SelfTicketDataRoundTripsAndIsReleased) {
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  uint64_t handle = 0;
                  if (proxy.applyToSelf(&handle, 60'000) != 0 || handle == 0) return 1;
                  const char data[] = "console authority";
                  // sizeof data counts the terminating zero: "console authority" is 17 characters,
                  // so 18 bytes are stored and the read-back must give size 18.
                  if (proxy.setInfo(Low(handle), High(handle), data, sizeof data) != 0) return 2;
                  void* block = nullptr;
                  uint32_t size = 0;
                  if (proxy.getInfo(Low(handle), High(handle), &block, &size) != 0) return 3;
                  const bool same = size == sizeof data && std::memcmp(block, data, size) == 0;
                  tarvos::platform::LocalFree(block);
                  if (!same) return 4;
                  // A null data pointer with a size sends that many zero bytes.
                  if (proxy.setInfo(Low(handle), High(handle), nullptr, 5) != 0) return 5;
                  if (proxy.getInfo(Low(handle), High(handle), &block, &size) != 0) return 6;
                  // The literal supplies five explicit zero bytes, so the comparison covers
                  // exactly the five bytes the null pointer asked for.
                  const bool zeros = size == 5 && std::memcmp(block, "\0\0\0\0\0", 5) == 0;
                  tarvos::platform::LocalFree(block);
                  if (!zeros) return 7;
                  if (proxy.release(Low(handle), High(handle)) != 0) return 8;
                  // Released: failure, and still an allocated empty block and size 0.
                  block = nullptr;
                  // Both outputs are preset to values a successful reset would change: a non-null
                  // block and a size of 0 afterwards prove getInfo wrote them even though it
                  // returned failure.
                  size = 77;
                  if (proxy.getInfo(Low(handle), High(handle), &block, &size) != 1) return 9;
                  if (block == nullptr || size != 0) return 10;
                  tarvos::platform::LocalFree(block);
                  // An operation with a null buffer and a nonzero length is expected to fail with
                  // 1.
                  if (proxy.doOperation(7, nullptr, 3) != 1) return 11;
                  return 0;
              }),
              0);
}

TEST_F(TicketLinkTest, UnknownTagGivesFailureAndAZeroHandle) {
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  // Preset to a nonzero value so the check below sees getTicket clear the handle
                  // on failure.
                  uint64_t handle = 0xDEAD;
                  if (proxy.getTicket(&handle, u"Nobody applied this", 1000) != 1) return 1;
                  return handle == 0 ? 0 : 2;
              }),
              0);
}

// One process applies a ticket to a target; another fetches it by tag.
TEST_F(TicketLinkTest, AppliedTicketsReachTheirTargetOnly) {
    // The test program's own executable in Windows path form, so a later client of the same
    // program counts as that module.
    const std::u16string module =
        tarvos::platform::ToWindowsPath(fs::read_symlink("/proc/self/exe"));
    // Account and session of this run, which the fetching client below shares.
    const std::u16string account = tarvos::platform::CurrentAccount().name;
    const uint32_t session = tarvos::platform::CurrentSessionId();
    // The applier hands its handle over a pipe-less route: it applies and exits; the ticket
    // stays with the service.
    ASSERT_EQ(InClient([&](Proxy& proxy) {
                  uint64_t handle = 0;
                  if (proxy.applyToSelf(&handle, 60'000) != 0) return 1;
                  // "handed on" is 9 characters, so 10 bytes with the terminator; the fetcher
                  // checks size 10.
                  const char data[] = "handed on";
                  if (proxy.setInfo(Low(handle), High(handle), data, sizeof data) != 0) return 2;
                  if (proxy.applyToModule(Low(handle), High(handle), module.c_str(), u"ByModule",
                                          60'000) != 0) {
                      return 3;
                  }
                  if (proxy.applyToAccount(Low(handle), High(handle), account.c_str(), u"ByAccount",
                                           60'000) != 0) {
                      return 4;
                  }
                  if (proxy.applyToSession(Low(handle), High(handle), session, u"BySession",
                                           60'000) != 0) {
                      return 5;
                  }
                  // A process that never existed: nobody can fetch it.
                  if (proxy.applyToProcess(Low(handle), High(handle), 0x7FFFFFF0u, u"ByProcess",
                                           60'000) != 0) {
                      return 6;
                  }
                  // A null tag is an empty one.
                  if (proxy.applyToModule(Low(handle), High(handle), module.c_str(), nullptr,
                                          60'000) != 0) {
                      return 7;
                  }
                  // A forged handle is refused.
                  if (proxy.applyToSelf(nullptr, 1000) != 0) return 8;
                  // Low(handle) ^ 1 changes only the lowest bit, giving a value the service never
                  // issued, so the apply fails with 1.
                  if (proxy.applyToModule(Low(handle) ^ 1, High(handle), module.c_str(), u"X",
                                          1000) != 1) {
                      return 9;
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  // Tags match ignoring case ("bymodule" finds "ByModule"), and u"" finds the
                  // ticket applied with a null tag; every one carries the data set before
                  // applying.
                  for (const char16_t* tag : {u"bymodule", u"BYACCOUNT", u"BySession", u""}) {
                      uint64_t handle = 0;
                      if (proxy.getTicket(&handle, tag, 60'000) != 0 || handle == 0) return 1;
                      void* block = nullptr;
                      uint32_t size = 0;
                      if (proxy.getInfo(Low(handle), High(handle), &block, &size) != 0) return 2;
                      const bool same = size == 10 && std::memcmp(block, "handed on", 10) == 0;
                      tarvos::platform::LocalFree(block);
                      if (!same) return 3;
                  }
                  uint64_t handle = 0;
                  // The ByProcess ticket names a process id no client has, so this client gets
                  // failure and a cleared handle.
                  if (proxy.getTicket(&handle, u"ByProcess", 1000) != 1 || handle != 0) return 4;
                  // Fetched tickets are gone from the applied list.
                  if (proxy.getTicket(&handle, u"ByModule", 1000) != 1) return 5;
                  return 0;
              }),
              0);
}

TEST_F(TicketLinkTest, TicketsAppliedToAProcessOrAnAccountInAnyCaseReachIt) {
    // The target blocks reading this pipe until the applier has finished, so its fetches run only
    // after the tickets exist.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // The target runs first, so that its process id can be named.
    const pid_t target = Fork([&] {
        Proxy proxy = Proxy::Load();
        char start = 0;
        // A null module means the library did not load in the child.
        if (proxy.module == nullptr || ::read(go[0], &start, 1) != 1) return 1;
        uint64_t handle = 0;
        if (proxy.getTicket(&handle, u"ByProcess", 1000) != 0 || handle == 0) return 2;
        if (proxy.getTicket(&handle, u"ByAccount", 1000) != 0 || handle == 0) return 3;
        return 0;
    });
    // The account name upper-cased in ASCII, to show account targets match ignoring case.
    std::u16string shouted = tarvos::platform::CurrentAccount().name;
    for (char16_t& c : shouted) {
        // Subtracting 32 maps 'a' (97) to 'A' (65); other characters stay as they are.
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    }
    EXPECT_EQ(InClient([&](Proxy& proxy) {
                  uint64_t handle = 0;
                  if (proxy.applyToSelf(&handle, 60'000) != 0) return 1;
                  if (proxy.applyToProcess(Low(handle), High(handle), uint32_t(target),
                                           u"ByProcess", 60'000) != 0) {
                      return 2;
                  }
                  if (proxy.applyToAccount(Low(handle), High(handle), shouted.c_str(), u"ByAccount",
                                           60'000) != 0) {
                      return 3;
                  }
                  // This process is not the target.
                  uint64_t other = 0;
                  // Fetching as the applier must fail: a process-targeted ticket reaches only that
                  // process id.
                  return proxy.getTicket(&other, u"ByProcess", 1000) == 1 ? 0 : 4;
              }),
              0);
    // Written after InClient returns, even when it failed, since EXPECT_EQ does not stop the test,
    // so the target never waits forever.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(Wait(target), 0);
}

// Written by Remember and polled by the test thread through WaitFor, hence atomic.
std::atomic<int> g_deliveries{0};
std::atomic<uint32_t> g_lastType{0};
std::atomic<uint32_t> g_lastValue{0};
std::atomic<uint32_t> g_lastContext{0};

// The third argument is ignored; context is the value given to registerMonitor.
void Remember(uint32_t type, uint32_t value, uint32_t, uint32_t context) {
    g_lastType = type;
    g_lastValue = value;
    g_lastContext = context;
    ++g_deliveries;
}

// A callback that records nothing, for registrations whose deliveries are not checked.
void Ignore(uint32_t, uint32_t, uint32_t, uint32_t) {}

// Polls every 10 ms at most 1000 times, so it gives up after about 10 seconds.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(TicketLinkTest, MonitorsRegisterConnectAndHearTheSensorStatus) {
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  if (proxy.unregisterMonitor(5) != 1) return 1;  // never registered
                  // Context 42 here is what the delivery must carry back.
                  if (proxy.registerMonitor(5, &Remember, 42) != 0) return 2;
                  // A second registration keeps the first callback; the service still answers.
                  if (proxy.registerMonitor(5, &Ignore, 43) != 0) return 3;
                  if (proxy.connect(5, 5, 1) != 0) return 4;
                  // The active connection of the console's session hears whether a sensor is
                  // present: none is.
                  if (!WaitFor([] { return g_deliveries > 0; })) return 5;
                  // Type 1 with value 0 reports no sensor, and context 42 shows the second
                  // registration's callback and context 43 were not used.
                  if (g_lastType != 1 || g_lastValue != 0 || g_lastContext != 42) return 6;
                  // A connection id never connected gives 87 rather than the plain failure 1.
                  if (proxy.disconnect(6) != 87) return 7;
                  if (proxy.disconnect(5) != 0) return 8;
                  if (proxy.unregisterMonitor(5) != 0) return 9;
                  // Once unregistered, the id fails again just as before its first registration.
                  if (proxy.unregisterMonitor(5) != 1) return 10;
                  return 0;
              }),
              0);
}

TEST_F(TicketLinkTest, EveryExportFailsAtOnceWithoutTheService) {
    StopService();
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  // Preset to 5 so the check shows a failed applyToSelf leaves the handle
                  // untouched.
                  uint64_t handle = 5;
                  if (proxy.applyToSelf(&handle, 1000) != 1 || handle != 5) return 1;
                  if (proxy.getTicket(&handle, u"x", 1000) != 1) return 2;
                  if (proxy.release(1, 0) != 1) return 3;
                  if (proxy.connect(1, 1, 1) != 1) return 4;
                  if (proxy.doOperation(1, nullptr, 0) != 1) return 5;
                  if (proxy.registerMonitor(3, &Ignore, 0) != 1) return 6;
                  return 0;
              }),
              0);
}

TEST_F(TicketLinkTest, AClientReconnectsAfterTheServiceRestarts) {
    // toChild releases the child's second call; fromChild carries each call's 'y' or 'n' back.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t client = Fork([&] {
        Proxy proxy = Proxy::Load();
        uint64_t handle = 0;
        const char first = proxy.applyToSelf(&handle, 60'000) == 0 ? 'y' : 'n';
        if (::write(fromChild[1], &first, 1) != 1) return 1;
        char go = 0;
        if (::read(toChild[0], &go, 1) != 1) return 2;
        // The old channel is dead; the next call finds it so and asks the new service.
        const char second = proxy.applyToSelf(&handle, 60'000) == 0 ? 'y' : 'n';
        if (::write(fromChild[1], &second, 1) != 1) return 3;
        return 0;
    });
    char answer = 0;
    // Blocks until the child has made its first call against the running service.
    ASSERT_EQ(::read(fromChild[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    // The restart happens between the child's two calls, and the write below releases the second
    // call only after StartService returns.
    StopService();
    StartService();
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ASSERT_EQ(::read(fromChild[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(Wait(client), 0);
}

}  // namespace
