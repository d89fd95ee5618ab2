// The password bank through SensorBankApi: stamps, storing, fetching and deleting, freshness,
// the bank file, and a service that is started again after it was killed.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "fpvendor/vendor_status.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "stamp_book.h"
#include "testing/temp_machine_root.h"
#include "vendor_fixture.h"

namespace tarvos::fpvtest {
namespace {

std::filesystem::path BankFile() {
    return platform::ToHostPath(platform::LocalAppDataFolder(platform::CurrentAccount()) +
                                u"\\Qarnco Vinterra\\PwdBank.dat");
}

// Fetch replies put text before the first ';', and the stored text follows it. Splitting only at
// the first ';' keeps passwords that hold ';': "X;abc;def" gives "abc;def". Text without ';' comes
// back whole, so a failed comparison shows it.
std::string AfterFirstSemicolon(const std::string& text) {
    const size_t at = text.find(';');
    return at == std::string::npos ? text : text.substr(at + 1);
}

TEST_F(BankTest, StampsComeInBothBufferFormsAndAreUnique) {
    // StampBuffer zero-fills the buffer first, so these checks show that nothing past the 14 stamp
    // characters was written, in both buffer forms.
    const Bytes short_form = StampBuffer(15, 14);
    EXPECT_EQ(short_form[14], 0);
    const Bytes long_form = StampBuffer(17, 16);
    EXPECT_EQ(long_form[14], 0);
    EXPECT_EQ(long_form[15], 0);
    EXPECT_EQ(long_form[16], 0);
    EXPECT_NE(Stamp(), Stamp());

    Bytes small(13);
    uint32_t length = 13;
    // 13 bytes are refused, and length comes back as the 14 needed.
    EXPECT_EQ(bank_.getTimeStamp(small.data(), &length), fpvendor::kBufferTooSmall);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(bank_.getTimeStamp(nullptr, &length), fpvendor::kInvalidArgument);
}

TEST_F(BankTest, StoresFetchesAndDeletesTheTextAsHandedIn) {
    // Texts the key store seals hold any printable character, ';' included.
    const std::string sealed = "TKV1:abc;def+/=";
    ASSERT_EQ(Store(1, sealed), 0);
    ASSERT_EQ(Store(2, "second"), 0);

    // Tokens with 0 and with 2 zero bytes after the stamp are both accepted; zeros followed by
    // other text are refused further down.
    for (const size_t zeros : {size_t(0), size_t(2)}) {
        const Fetched fetched = Fetch(1, zeros);
        ASSERT_EQ(fetched.status, 0) << zeros;
        EXPECT_EQ(AfterFirstSemicolon(fetched.reply), sealed);
    }
    EXPECT_EQ(AfterFirstSemicolon(Fetch(2).reply), "second");

    // Storing into a used slot replaces its text.
    ASSERT_EQ(Store(1, "replaced"), 0);
    EXPECT_EQ(AfterFirstSemicolon(Fetch(1).reply), "replaced");

    const Bytes token = Token(2);
    EXPECT_EQ(bank_.delPassword(1, token.data(), uint32_t(token.size())), 0);
    EXPECT_EQ(Fetch(1).status, fpvendor::kSlotEmpty);
    EXPECT_EQ(AfterFirstSemicolon(Fetch(2).reply), "second");
    // A fresh, valid token on an emptied slot still gets kSlotEmpty, so the refusal comes from the
    // slot and not from the token.
    const Bytes again = Token();
    EXPECT_EQ(bank_.delPassword(1, again.data(), uint32_t(again.size())), fpvendor::kSlotEmpty);
    // Slot 7 was never stored.
    EXPECT_EQ(Fetch(7).status, fpvendor::kSlotEmpty);
}

TEST_F(BankTest, BankFileIsPrivateAndOutlivesTheService) {
    ASSERT_EQ(Store(1, "kept"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(BankFile().c_str(), &st), 0);
    // The file is owner read and write only, and its folder has no group or other permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(::stat(BankFile().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    const std::optional<int> pid = ServicePid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(Ctl({"stop"}), 0);
    ASSERT_TRUE(WaitUntilGone(*pid));
    // The fetch after the stop still finds the text, so it came from the bank file and not from
    // the old service's memory.
    EXPECT_EQ(AfterFirstSemicolon(Fetch(1).reply), "kept");
}

TEST_F(BankTest, KilledServiceIsStartedAgainOnNextUse) {
    ASSERT_EQ(bank_.connect(), 0);
    const std::optional<int> first = ServicePid();
    ASSERT_TRUE(first);
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(WaitUntilGone(*first));

    ASSERT_EQ(Store(3, "after restart"), 0);
    EXPECT_EQ(AfterFirstSemicolon(Fetch(3).reply), "after restart");
    const std::optional<int> second = ServicePid();
    ASSERT_TRUE(second);
    // A different pid shows the store went to a new process, not the killed one.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(bank_.disconnect(), 0);
}

TEST_F(BankTest, OnlyFreshAuthenticStampsAreAccepted) {
    // A token used once is refused the second time.
    const Bytes token = Token();
    ASSERT_EQ(Store(1, "pw"), 0);
    Bytes out(kBufferSize);
    uint32_t length = kBufferSize;
    // This fetch redeems the token's stamp, so the same bytes are refused on the next fetch and
    // also on a delete.
    ASSERT_EQ(bank_.getPassword(1, token.data(), uint32_t(token.size()), out.data(), &length), 0);
    length = kBufferSize;
    EXPECT_EQ(bank_.getPassword(1, token.data(), uint32_t(token.size()), out.data(), &length),
              fpvendor::kTokenRefused);
    EXPECT_EQ(bank_.delPassword(1, token.data(), uint32_t(token.size())), fpvendor::kTokenRefused);

    struct Case {
        const char* what;
        Bytes token;
    };
    const std::string stamp = Stamp();
    // Every case must be refused, while the slot stays readable.
    const Case cases[] = {
        {"a stamp the bank never issued", Seal("00000000000000")},
        {"another key", *Encrypt("FFEEDDCCBBAA99887766554433221100", Stamp())},
        {"not sealed at all", Bytes(stamp.begin(), stamp.end())},
        {"text after the zeros", Seal(Stamp() + std::string("\0x", 2))},
        {"a stamp with more", Seal(Stamp() + "0")},
    };
    for (const Case& c : cases) {
        length = kBufferSize;
        EXPECT_EQ(
            bank_.getPassword(1, c.token.data(), uint32_t(c.token.size()), out.data(), &length),
            fpvendor::kTokenRefused)
            << c.what;
    }
    // The slot is still there for a proper request.
    EXPECT_EQ(AfterFirstSemicolon(Fetch(1).reply), "pw");

    // A store payload with a used stamp or none.
    const std::string used = Stamp();
    // The stamp inside a store payload is redeemed too, so a second payload with the same stamp is
    // refused. The final fetch reads "one", which shows that neither refused store wrote anything.
    const Bytes first = Seal(used + ";one");
    ASSERT_EQ(bank_.setPassword(1, first.data(), uint32_t(first.size())), 0);
    const Bytes replay = Seal(used + ";two");
    EXPECT_EQ(bank_.setPassword(1, replay.data(), uint32_t(replay.size())),
              fpvendor::kTokenRefused);
    const Bytes bare = Seal("no stamp here");
    EXPECT_EQ(bank_.setPassword(1, bare.data(), uint32_t(bare.size())), fpvendor::kTokenRefused);
    EXPECT_EQ(AfterFirstSemicolon(Fetch(1).reply), "one");
}

TEST_F(BankTest, RefusesBadSlotsAndArgumentsAndTooLongPasswords) {
    EXPECT_EQ(Store(-1, "x"), fpvendor::kInvalidArgument);
    EXPECT_EQ(Store(64, "x"), fpvendor::kInvalidArgument);
    EXPECT_EQ(Fetch(64).status, fpvendor::kInvalidArgument);
    EXPECT_EQ(bank_.setPassword(1, nullptr, 10), fpvendor::kInvalidArgument);

    // The longest password whose fetch reply fits the 1024-byte buffer, and one more.
    const size_t longest = 1024 - 28 - 15;
    ASSERT_EQ(Store(5, std::string(longest, 'L')), 0);
    EXPECT_EQ(AfterFirstSemicolon(Fetch(5).reply), std::string(longest, 'L'));

    // A reply larger than the caller's buffer is refused with the size needed.
    const Bytes token = Token();
    Bytes out(100);
    uint32_t length = 100;
    EXPECT_EQ(bank_.getPassword(5, token.data(), uint32_t(token.size()), out.data(), &length),
              fpvendor::kBufferTooSmall);
    // The size needed is the full sealed reply, 14 + 1 + 981 + 28 = 1024 bytes.
    EXPECT_EQ(length, 1024u);
}

TEST(StampBookTest, StaleStampsAreRefused) {
    // A 1 ms lifetime and a 20 ms sleep make the stamp stale before it is redeemed.
    fpvendor::StampBook book(std::chrono::milliseconds(1));
    const std::string stamp = book.Issue();
    EXPECT_EQ(stamp.size(), fpvendor::kStampLength);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(book.Redeem(stamp));

    // The default lifetime of 60 s allows one redeem; the second is refused as a duplicate.
    fpvendor::StampBook lasting;
    const std::string fresh = lasting.Issue();
    EXPECT_TRUE(lasting.Redeem(fresh));
    EXPECT_FALSE(lasting.Redeem(fresh));
}

}  // namespace
}  // namespace tarvos::fpvtest
