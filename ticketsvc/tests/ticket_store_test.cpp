/*
 * Tests the ticket store's flow: a holder gets a self ticket, attaches data, applies a copy bound
 * to a target identity under a tag, and the target fetches it by tag; release, expiry and
 * per-account limits are checked along the way. Time comes from a Clock whose tick source reads a
 * field the test changes by hand, so expiry is exact and repeatable. Process builds a requester
 * with all four identity items set. Binding rules and the saturating expiry are tested directly
 * through BindingMatches and ExpiryOf.
 */
#include "ticket_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "identity_match.h"

namespace {

using tarvos::channel::IdentityInfo;
using tarvos::ticketsvc::BindingMatches;
using tarvos::ticketsvc::ExpiryOf;
using tarvos::ticketsvc::TicketStore;

// A tick counter the test moves by hand.
struct Clock {
    uint32_t now = 100'000;
    tarvos::ticketsvc::TickSource Source() {
        // The lambda captures this, so the Clock must outlive the store; the store sees every
        // change to now.
        return [this] { return now; };
    }
};

IdentityInfo Process(uint32_t pid, uint32_t session = 1, std::u16string account = u"ann",
                     std::u16string module = u"C:\\Program Files\\Qarnco\\Tarvos\\MgrConsole.exe") {
    IdentityInfo identity;
    identity.SetProcessId(pid);
    identity.SetSessionId(session);
    identity.SetAccountName(std::move(account));
    identity.SetModulePath(std::move(module));
    return identity;
}

std::vector<std::byte> Bytes(const char* text) {
    // strlen leaves out the terminating zero; Bytes("") is an empty vector.
    std::vector<std::byte> bytes(std::strlen(text));
    std::memcpy(bytes.data(), text, bytes.size());
    return bytes;
}

// The expiry is start plus lifetime, clamped to 0xFFFFFFFF. For example, 1000 + 500 = 1500,
// 0xFFFFFF00 + 0x100 lands exactly on the maximum, and 0xFFFFFF00 + 0x200 would wrap to 0xFF but
// saturates instead.
TEST(TicketExpiry, SaturatesAtTheLargestTickCount) {
    EXPECT_EQ(ExpiryOf(1000, 500), 1500u);
    EXPECT_EQ(ExpiryOf(1000, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(ExpiryOf(0xFFFFFF00u, 0x100u), 0xFFFFFFFFu);
    EXPECT_EQ(ExpiryOf(0xFFFFFF00u, 0x200u), 0xFFFFFFFFu);
}

// Items left unset in the binding are not checked. A set item must be present in the requester and
// equal: process and session exactly, account and module ignoring case. A bare requester therefore
// fails a process binding.
TEST(TicketBinding, EveryNamedItemMustMatch) {
    IdentityInfo any;
    IdentityInfo byProcess;
    byProcess.SetProcessId(42);
    IdentityInfo bySession;
    bySession.SetSessionId(3);
    IdentityInfo byAccount;
    byAccount.SetAccountName(u"Ann");
    IdentityInfo byModule;
    byModule.SetModulePath(u"C:\\Tools\\A.exe");
    IdentityInfo bare;  // a requester that says nothing about itself
    struct Case {
        const char* what;
        IdentityInfo requester;
        const IdentityInfo* binding;
        bool matches;
    };
    const Case cases[] = {
        {"empty binding, anybody", Process(7), &any, true},
        {"empty binding, bare requester", bare, &any, true},
        {"same process", Process(42), &byProcess, true},
        {"other process", Process(43), &byProcess, false},
        {"requester without a process id", bare, &byProcess, false},
        {"same session", Process(1, 3), &bySession, true},
        {"other session", Process(1, 4), &bySession, false},
        {"account ignoring case", Process(1, 1, u"ANN"), &byAccount, true},
        {"other account", Process(1, 1, u"bob"), &byAccount, false},
        {"module ignoring case", Process(1, 1, u"ann", u"c:\\tools\\a.EXE"), &byModule, true},
        {"other module", Process(1, 1, u"ann", u"c:\\tools\\b.exe"), &byModule, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BindingMatches(c.requester, *c.binding), c.matches) << c.what;
}

TEST(TicketStoreTest, SelfTicketCarriesDataForItsHolderOnly) {
    Clock clock;
    TicketStore store(clock.Source());
    const IdentityInfo ann = Process(10);
    const IdentityInfo mallory = Process(11);
    // Handles are never 0, and each call gives a new handle, even for the same holder.
    const uint64_t handle = store.GetSelfTicket(ann, 60'000);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(store.GetSelfTicket(ann, 60'000), handle);

    EXPECT_TRUE(store.SetTicketInfo(ann, handle, Bytes("console authority")));
    EXPECT_EQ(store.GetTicketInfo(ann, handle), Bytes("console authority"));
    // Another process that learns the handle can neither read, change nor release it.
    EXPECT_FALSE(store.GetTicketInfo(mallory, handle));
    EXPECT_FALSE(store.SetTicketInfo(mallory, handle, Bytes("x")));
    EXPECT_FALSE(store.ReleaseTicket(mallory, handle));
    // A neighbouring handle value names no ticket.
    EXPECT_FALSE(store.GetTicketInfo(ann, handle + 1));

    // Data of size 0 empties the ticket; reading it still succeeds.
    EXPECT_TRUE(store.SetTicketInfo(ann, handle, {}));
    ASSERT_TRUE(store.GetTicketInfo(ann, handle));
    EXPECT_TRUE(store.GetTicketInfo(ann, handle)->empty());

    EXPECT_TRUE(store.ReleaseTicket(ann, handle));
    EXPECT_FALSE(store.ReleaseTicket(ann, handle));
    EXPECT_FALSE(store.GetTicketInfo(ann, handle));
}

TEST(TicketStoreTest, AppliedTicketIsFetchedByItsTargetUnderItsTag) {
    Clock clock;
    TicketStore store(clock.Source());
    const IdentityInfo console = Process(10);
    const uint64_t source = store.GetSelfTicket(console, 60'000);
    ASSERT_TRUE(store.SetTicketInfo(console, source, Bytes("data")));

    IdentityInfo target;
    target.SetModulePath(u"C:\\Program Files\\Qarnco\\Tarvos\\DriveProxy.exe");
    ASSERT_TRUE(store.ApplyTicket(console, source, target, u"PSDChangeWnd", 30'000));
    // The source stays valid and can be applied again.
    EXPECT_TRUE(store.GetTicketInfo(console, source));
    EXPECT_EQ(store.AppliedCount(), 1u);

    const IdentityInfo other = Process(20, 1, u"ann", u"C:\\Elsewhere\\DriveProxy.exe");
    EXPECT_FALSE(store.GetTicket(other, u"PSDChangeWnd", 1000));
    const IdentityInfo proxy =
        Process(21, 1, u"ann", u"c:\\program files\\qarnco\\tarvos\\driveproxy.exe");
    EXPECT_FALSE(store.GetTicket(proxy, u"OtherTag", 1000));
    // The tag and the module path both match ignoring case. The fetch yields a new handle,
    // distinct from the source, and 1000 sets that ticket's lifetime.
    const auto fetched = store.GetTicket(proxy, u"psdchangewnd", 1000);
    ASSERT_TRUE(fetched);
    EXPECT_NE(*fetched, source);
    EXPECT_EQ(store.GetTicketInfo(proxy, *fetched), Bytes("data"));
    // Fetched once: it now lives in the issued list, addressed by handle.
    EXPECT_FALSE(store.GetTicket(proxy, u"PSDChangeWnd", 1000));
    EXPECT_EQ(store.AppliedCount(), 0u);

    // Applying needs the source's holder.
    EXPECT_FALSE(store.ApplyTicket(other, source, target, u"PSDChangeWnd", 1000));
}

TEST(TicketStoreTest, EmptyTargetLetsAnyProcessFetchByTag) {
    Clock clock;
    TicketStore store(clock.Source());
    const IdentityInfo console = Process(10);
    const uint64_t source = store.GetSelfTicket(console, 60'000);
    // An empty target identity and an empty tag let any requester fetch the ticket.
    ASSERT_TRUE(store.ApplyTicket(console, source, IdentityInfo(), u"", 1000));
    EXPECT_TRUE(store.GetTicket(Process(99, 7, u"zed"), u"", 1000));
}

TEST(TicketStoreTest, ExpiredTicketsDieOnTheNextWalkOfTheirList) {
    Clock clock;
    TicketStore store(clock.Source());
    const IdentityInfo ann = Process(10);
    // Lifetime 0: dead at once.
    const uint64_t dead = store.GetSelfTicket(ann, 0);
    EXPECT_FALSE(store.GetTicketInfo(ann, dead));
    EXPECT_EQ(store.IssuedCount(), 0u);

    const uint64_t brief = store.GetSelfTicket(ann, 1000);
    const uint64_t forever = store.GetSelfTicket(ann, 0xFFFFFFFFu);
    // brief expires at 100000 + 1000 = 101000. At 100999 it is alive; at 101000 it is dead, so a
    // ticket dies on its expiry tick.
    clock.now += 999;
    EXPECT_TRUE(store.GetTicketInfo(ann, brief));
    clock.now += 1;
    EXPECT_FALSE(store.GetTicketInfo(ann, brief));
    // forever's expiry saturates at 0xFFFFFFFF, so it is still alive at 0xFFFFFFFE.
    clock.now = 0xFFFFFFFEu;
    EXPECT_TRUE(store.GetTicketInfo(ann, forever));

    // An applied ticket expires in the applied list; fetching renews it.
    clock.now = 5000;
    const uint64_t source = store.GetSelfTicket(ann, 0xFFFFFFFFu);
    ASSERT_TRUE(store.ApplyTicket(ann, source, IdentityInfo(), u"tag", 100));
    clock.now += 100;
    // Applied at 5000 with lifetime 100, the copy expires at 5100. At 5100 the fetch fails, and
    // its walk of the applied list drops the copy.
    EXPECT_FALSE(store.GetTicket(ann, u"tag", 1000));
    EXPECT_EQ(store.AppliedCount(), 0u);
}

// One account asking for tickets and data without end: it holds at most its limits, other
// accounts are not held back by it, and what its tickets held comes back when they go.
TEST(TicketStoreTest, AnAccountHoldsAtMostItsLimitsAndGetsThemBackAsTicketsGo) {
    Clock clock;
    // Limits of 3 tickets and 100 bytes per account. The last argument of GetSelfTicket and
    // ApplyTicket names the account that is charged.
    TicketStore store(clock.Source(), {.ticketsPerAccount = 3, .bytesPerAccount = 100});
    const IdentityInfo ann = Process(10);
    const IdentityInfo bob = Process(20, 1, u"bob");
    const std::vector<std::byte> sixty(60, std::byte{6});

    const uint64_t first = store.GetSelfTicket(ann, 1000, u"ann");
    const uint64_t second = store.GetSelfTicket(ann, 60'000, u"ann");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(store.SetTicketInfo(ann, second, sixty));
    // second's 60 bytes plus another 60 would be 120, over the 100-byte limit.
    EXPECT_FALSE(store.SetTicketInfo(ann, first, sixty)) << "120 bytes for the account";
    EXPECT_TRUE(store.GetTicketInfo(ann, first)->empty()) << "a refused change changes nothing";
    EXPECT_FALSE(store.ApplyTicket(ann, second, bob, u"tag", 1000, u"ann"))
        << "a copy of 60 bytes is 120 for the account";
    // 60 + 5 = 65 bytes, within the limit. The next call makes the third ticket; the one after is
    // refused.
    EXPECT_TRUE(store.SetTicketInfo(ann, first, Bytes("small")));
    EXPECT_NE(store.GetSelfTicket(ann, 60'000, u"ann"), 0u);
    EXPECT_EQ(store.GetSelfTicket(ann, 60'000, u"ann"), 0u) << "a fourth ticket";
    EXPECT_NE(store.GetSelfTicket(bob, 60'000, u"bob"), 0u) << "another account";

    // Released, its share comes back.
    ASSERT_TRUE(store.ReleaseTicket(ann, second));
    // Releasing second frees 60 bytes and one slot. The applied copy of first's 5 bytes brings the
    // account to 10 bytes and, as a ticket, to 3 again, so the next GetSelfTicket is refused.
    EXPECT_TRUE(store.ApplyTicket(ann, first, bob, u"tag", 60'000, u"ann"));
    EXPECT_EQ(store.GetSelfTicket(ann, 60'000, u"ann"), 0u);
    // Expired and walked over, likewise.
    clock.now += 2000;
    EXPECT_FALSE(store.ReleaseTicket(ann, first));
    EXPECT_NE(store.GetSelfTicket(ann, 60'000, u"ann"), 0u);
}

}  // namespace
